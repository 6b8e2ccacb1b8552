#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "core/video/VideoFacts.hpp"

class QLabel;

namespace zendry {

// One line of the facts table, read as one element: its label and both values.
class VideoFactsRow : public QWidget {
    Q_OBJECT
public:
    VideoFactsRow(VideoFactsComparison::Line line, QWidget* parent);
    const VideoFactsComparison::Line& line() const { return line_; }
    QString accessibleLabel() const;
    std::vector<QLabel*> cells() const { return cells_; }

private:
    VideoFactsComparison::Line line_;
    std::vector<QLabel*> cells_;
};

// The facts of both files line by line under the control bar, with the HDR note when there is one.
// Hidden until it is filled, once, when both files' facts are in.
class VideoFactsTable : public QWidget {
    Q_OBJECT
public:
    explicit VideoFactsTable(QWidget* parent);
    void fill(const VideoFacts& original, const VideoFacts& copy);
    const std::vector<VideoFactsRow*>& rows() const { return rows_; }
    QLabel* hdrNote() const { return hdrNote_; }

private:
    std::vector<VideoFactsRow*> rows_;
    QLabel* hdrNote_ = nullptr;
};

}  // namespace zendry
