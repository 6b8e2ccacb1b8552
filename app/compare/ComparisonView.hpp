#pragma once

#include <QPushButton>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <variant>

#include "app/compare/ComparisonPair.hpp"
#include "app/compare/ComparisonSurface.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "core/presentation/PreviewComparison.hpp"

namespace zendry {

// An original and its copy with a divider (the slider layout) or next to each other. In the slider
// layout a double click switches between the whole picture and a 1:1 view whose full-resolution
// crops are decoded by the preview renderer, never on this thread; meanwhile the preview picture,
// enlarged, stands in. The comparison state belongs to whoever hosts the view: it is set with
// setComparison and every change the view makes is announced by comparisonChanged.
class ComparisonView : public QWidget {
    Q_OBJECT
public:
    // Where the decoded crops lie: a rectangle of the original's upright pixels of one pair.
    struct DecodeTarget {
        QUuid pairID;
        RectD rect;
        bool operator==(const DecodeTarget&) const = default;
    };
    struct Crops {
        QUuid pairID;
        RectD rect;
        QImage original;
        QImage compressed;
    };
    struct Pan {
        QPointF last;
    };
    struct DividerDrag {};
    using Drag = std::variant<Pan, DividerDrag>;

    static constexpr double sideBySideGap = 12;
    static constexpr double cornerRadius = 6;

    explicit ComparisonView(QWidget* parent = nullptr);
    ~ComparisonView() override;

    void setPair(ComparisonPair pair);
    const ComparisonPair& pair() const { return pair_; }
    void setTitles(QString original, QString compressed);
    void setSideBySide(bool sideBySide);
    bool sideBySide() const { return sideBySide_; }
    const PreviewComparison& comparison() const { return comparison_; }
    void setComparison(const PreviewComparison& comparison);

    // The size at which the original fits an area, enlarged or reduced; 0 × 0 without a usable size.
    QSizeF fittedSize(QSizeF area) const;
    // The fitted picture's rectangle in the slider layout, in this view's coordinates.
    QRectF pictureRect() const;
    // The picture of one side (0 original, 1 copy) in the side-by-side layout.
    QRectF sideBySidePane(int index) const;

    // Input in the picture's points (top-left origin), as the surface gives it.
    void press(QPointF p, int clicks);
    void move(QPointF p);
    void release();
    bool scroll(QSizeF delta);
    bool key(ComparisonSurface::Key key);
    Qt::CursorShape cursor(QPointF p) const;

    void zoom(QPointF at, SizeD viewport);
    void fit();
    void toggleZoom();
    void adjust(bool increment);
    // Puts the divider at a share of the width (clamped to 0...1), as a drag does.
    void moveDivider(double fraction);

    // What assistive technology reads for the divider.
    QString accessibleValue() const;
    // The title of the named accessibility action: zoom to 100 percent, or fit.
    QString zoomActionName() const;
    bool showsOriginalPill() const { return comparison_.showsOriginalTitle(); }
    bool showsCompressedPill() const { return comparison_.showsCopyTitle(); }
    const std::optional<Crops>& crops() const { return crops_; }
    const std::optional<Drag>& drag() const { return drag_; }
    std::optional<DecodeTarget> decodeTarget() const;
    ComparisonSurface* surface() const { return surface_; }
    QPushButton* zoomButton() const { return zoomButton_; }

signals:
    void comparisonChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct LoupeFrame {
        SizeD pixels;
        SizeD viewport;
        bool operator==(const LoupeFrame&) const = default;
    };

    SizeD fitted() const;
    void change(const PreviewComparison& next);
    void refresh();
    void layoutChildren();
    void watchFrame();
    void restartDecode();
    void cancelDecode();
    void paintSlider(class QPainter& painter);
    void paintSideBySide(class QPainter& painter);
    void paintLayer(class QPainter& painter, const QRectF& area, const QImage& preview, const QImage* crop);

    ComparisonPair pair_;
    QString originalTitle_;
    QString compressedTitle_;
    PreviewComparison comparison_;
    bool sideBySide_ = false;
    std::optional<Crops> crops_;
    std::optional<Drag> drag_;
    std::optional<LoupeFrame> frame_;
    // The key of the decode in flight (or last finished) and its flag.
    std::optional<DecodeTarget> running_;
    bool decoding_ = false;
    CancelFlag cancel_;
    ComparisonSurface* surface_ = nullptr;
    QPushButton* zoomButton_ = nullptr;
    // Accessibility elements of the two panes of the side-by-side layout.
    QWidget* panes_[2] = {nullptr, nullptr};
};

}  // namespace zendry
