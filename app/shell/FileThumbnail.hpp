#pragma once

#include <QImage>
#include <QWidget>

#include <filesystem>

namespace zendry {

// The 32 × 32 picture of a row's file: its symbol first, then the file's own thumbnail once the pool
// has made one. A changed file drops the answer for the one before.
class FileThumbnail : public QWidget {
    Q_OBJECT

public:
    explicit FileThumbnail(QWidget* parent = nullptr);
    void setFile(const std::filesystem::path& file, bool isPDF, bool isVideo);
    bool hasPicture() const { return !image_.isNull(); }
    QString symbol() const;

    // The picture for a file, at most `side` pixels on its longer side: the shared desktop cache when it
    // matches the file, else a PDF's first page, a video's first frame or an image decoded within the
    // image layer's limits. Null when none of these works.
    static QImage make(const std::filesystem::path& file, int side, bool isPDF = false, bool isVideo = false);
    // The side in pixels: 32 points at the screen's scale, or at 2 without a screen.
    static int pixelSide();
    // How many thumbnails are made at once: half the processors.
    static int parallelism();

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path file_;
    bool isPDF_ = false;
    bool isVideo_ = false;
    QImage image_;
    quint64 generation_ = 0;
};

}  // namespace zendry
