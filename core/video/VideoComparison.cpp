/*
 * Keeps the state of the video comparison as a value: the changing methods return a new state and
 * leave the old one alone. Divider and loupe arithmetic is delegated to a PreviewComparison built
 * on demand by divider(), from which only the needed field is taken back. Geometry comes from
 * VideoComparisonLayout, so zooming starts from the same rectangles that layout() reports.
 */
#include "core/video/VideoComparison.hpp"

namespace zendry {

PreviewComparison VideoComparison::divider() const { return PreviewComparison::make(fraction, false, {}, loupe); }

VideoComparisonLayout VideoComparison::layout(SizeD area, SizeD video) const {
    return VideoComparisonLayout::make(mode, area, video, fraction, loupe);
}

VideoComparison::ZoomFrame VideoComparison::zoomFrame(SizeD area, SizeD video) const {
    return {VideoComparisonLayout::viewport(mode, area), video};
}

bool VideoComparison::grabsDivider(double x, double width) const {
    return mode == Mode::divider && divider().grabsDivider(x, width);
}

VideoComparison VideoComparison::moved(double x, double width) const {
    auto c = *this;
    c.fraction = divider().moved(x, width).fraction;
    return c;
}

VideoComparison VideoComparison::placedAt(double share) const {
    auto c = *this;
    c.fraction = PreviewComparison::clamp(share);
    return c;
}

VideoComparison VideoComparison::nudged(double step) const {
    if (mode != Mode::divider) return *this;
    auto c = *this;
    c.fraction = divider().nudged(step).fraction;
    return c;
}

VideoComparison VideoComparison::showing(Mode next) const {
    if (next == mode) return *this;
    // The divider's place survives the change, but the loupe was made for the other layout's pane
    // size and is dropped.
    return {next, fraction, std::nullopt};
}

VideoComparison VideoComparison::zoomed(std::optional<Loupe> next) const {
    auto c = *this;
    c.loupe = next;
    return c;
}

VideoComparison VideoComparison::panned(PointD by) const {
    if (!loupe) return *this;
    return zoomed(loupe->panned(by));
}

VideoComparison VideoComparison::togglingZoom(SizeD area, SizeD video, std::optional<PointD> anchor) const {
    if (loupe) return zoomed(std::nullopt);
    const SizeD viewport = VideoComparisonLayout::viewport(mode, area);
    // No loupe is set at this point, so this is the fitted picture.
    const VideoComparisonLayout::Rect picture = layout(area, video).original.picture;
    PointD a = anchor.value_or(PointD{picture.x + picture.width * 0.5, picture.y + picture.height * 0.5});
    // Moves a point over the copy back by the copy pane's offset: with a width of 801 the offset
    // is 401, and x = 500 becomes 99.
    if (mode == Mode::sideBySide && viewport.width <= a.x) a.x -= area.width - viewport.width;
    // An empty fitted picture would otherwise divide by zero.
    const double scale = picture.width > 0 ? video.width / picture.width : 1;
    const PointD pixel{scale * (a.x - picture.x), scale * (a.y - picture.y)};
    // The layout draws a zoomed picture at minus the origin. With scale 2, a picture at x = 20 and
    // an anchor at 120, the pixel is 200 and the origin 80, so pixel 200 lands on 120 again.
    return zoomed(Loupe::make(video, viewport, {pixel.x - a.x, pixel.y - a.y}));
}

VideoComparison VideoComparison::following(const ZoomFrame& frame) const {
    return zoomed(divider().fitting(frame.pixels, frame.area).loupe);
}

bool VideoComparison::showsOriginalTitle() const { return mode == Mode::sideBySide || divider().showsOriginalTitle(); }
bool VideoComparison::showsCopyTitle() const { return mode == Mode::sideBySide || divider().showsCopyTitle(); }

}  // namespace zendry
