#pragma once

#include <QWidget>

class QTimer;

namespace zendry {

class VideoComparisonView;

// What is drawn over both players: the loading indicator while the facts are read, the title chips, the
// divider with its handle in the divider layout, and the area's outline. It takes no pointer events.
class VideoComparisonOverlay : public QWidget {
public:
    VideoComparisonOverlay(const VideoComparisonView* view, QWidget* parent);
    // The loading indicator turns only while asked to.
    void setSpinning(bool spinning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const VideoComparisonView* view_;
    QTimer* spinner_;
    int spinnerPhase_ = 0;
};

}  // namespace zendry
