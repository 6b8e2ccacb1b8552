#pragma once

#include <QWidget>

#include <optional>

#include "core/video/VideoComparisonLayout.hpp"

namespace zendry {

class VideoPair;

// Both pictures of a video pair in one widget: black, then the copy's frame in its picture rectangle cut to
// its clip, then the original's above it. Where each goes comes only from the placement, whose rectangles
// are in widget coordinates (top left, y down). Each side's frames are converted at its picture's pixel
// size (at most the video's own), so painting does not scale them.
class VideoPlayersView : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayersView(VideoPair* pair, QWidget* parent = nullptr);

    // Every call stores the placement and schedules a repaint, the same layout or not.
    void setPlacement(const VideoComparisonLayout& placement);
    const std::optional<VideoComparisonLayout>& placement() const { return placement_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void askFrameSizes();

    VideoPair* pair_;
    std::optional<VideoComparisonLayout> placement_;
};

}  // namespace zendry
