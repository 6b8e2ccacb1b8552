/*
 * Shows the latest frame of each side of a pair inside the rectangles of the stored placement. A
 * new placement or a change of the pair leads to askFrameSizes, which tells the pair how large its
 * frames need to be. A new frame just schedules a repaint, and paintEvent then draws whatever
 * frames the pair holds. Until a placement is set, no sizes are asked for and the widget paints
 * plain black.
 */
#include "app/video/VideoPlayersView.hpp"

#include <QPainter>

#include <cmath>

#include "app/video/VideoPair.hpp"

namespace zendry {
namespace {

QRectF toQt(const VideoComparisonLayout::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

}  // namespace

VideoPlayersView::VideoPlayersView(VideoPair* pair, QWidget* parent) : QWidget(parent), pair_(pair) {
    // paintEvent fills the whole rectangle itself, so Qt can skip erasing the background; a paint
    // that left part of the widget uncovered would show stale pixels there.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(pair_, &VideoPair::frameChanged, this, qOverload<>(&QWidget::update));
    // The videos' own sizes arrive once they are open.
    connect(pair_, &VideoPair::changed, this, &VideoPlayersView::askFrameSizes);
}

void VideoPlayersView::setPlacement(const VideoComparisonLayout& placement) {
    placement_ = placement;
    askFrameSizes();
    update();
}

void VideoPlayersView::askFrameSizes() {
    if (!placement_) return;
    const double scale = devicePixelRatioF();
    const auto ask = [&](VideoPair::Side side, const VideoComparisonLayout::Pane& pane) {
        const QSize own = pair_->videoSize(side);
        if (own.isEmpty()) return;
        const int width = static_cast<int>(std::lround(pane.picture.width * scale));
        const int height = static_cast<int>(std::lround(pane.picture.height * scale));
        if (width < 1 || height < 1) return;
        // Placement rectangles are in logical pixels, frames in device pixels: a picture 400 wide
        // at a scale of 1.5 asks for 600, or for 480 if the video itself is 480 wide.
        pair_->setFrameSize(side, QSize(std::min(width, own.width()), std::min(height, own.height())));
    };
    ask(VideoPair::Side::original, placement_->original);
    ask(VideoPair::Side::copy, placement_->copy);
}

void VideoPlayersView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!placement_) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto draw = [&](VideoPair::Side side, const VideoComparisonLayout::Pane& pane) {
        const QImage& frame = pair_->frame(side);
        if (frame.isNull()) return;
        painter.save();
        painter.setClipRect(toQt(pane.clip));
        painter.drawImage(toQt(pane.picture), frame);
        painter.restore();
    };
    draw(VideoPair::Side::copy, placement_->copy);
    draw(VideoPair::Side::original, placement_->original);
}

}  // namespace zendry
