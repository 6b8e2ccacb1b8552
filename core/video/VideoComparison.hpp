#pragma once

#include "core/presentation/Loupe.hpp"
#include "core/presentation/PreviewComparison.hpp"
#include "core/video/VideoComparisonLayout.hpp"

#include <cstdint>
#include <optional>

namespace zendry {

// The state of the video comparison: the layout, the divider and the optional loupe (none: fitted, a
// loupe: 100 %). The divider and the loupe move by the image comparison's rules; what is the video's own
// is that the divider exists only in the divider layout, that a change of layout ends the zoom, and the
// zoom itself, which keeps the video pixel under a point of the comparison area.
struct VideoComparison {
    using Mode = VideoComparisonLayout::Mode;

    // What the loupe follows: one pane's size in points and the video's in pixels.
    struct ZoomFrame {
        SizeD area;
        SizeD pixels;
        bool operator==(const ZoomFrame&) const = default;
    };

    Mode mode = Mode::divider;
    double fraction = PreviewComparison::startingFraction;
    std::optional<Loupe> loupe;

    // The divider and loupe as the image comparison holds them.
    PreviewComparison divider() const;

    // Where both pictures lie in an area of the given size, for a video of the given pixel size.
    VideoComparisonLayout layout(SizeD area, SizeD video) const;
    ZoomFrame zoomFrame(SizeD area, SizeD video) const;

    // A press at x grabs the divider (divider layout only; while zoomed only within its grip).
    bool grabsDivider(double x, double width) const;
    // The divider at x of the width, as a press or drag puts it.
    VideoComparison moved(double x, double width) const;
    // The divider at a share of the width, held to 0 … 1.
    VideoComparison placedAt(double share) const;
    // The divider by a step (± dividerStep); side by side nothing moves.
    VideoComparison nudged(double step) const;
    // Another layout; a change of layout ends the zoom.
    VideoComparison showing(Mode next) const;
    VideoComparison zoomed(std::optional<Loupe> next) const;
    // The zoomed picture moved by a drag or scroll distance in points; fitted, nothing moves.
    VideoComparison panned(PointD by) const;
    // Fitted ↔ 100 %. At 100 % the video pixel under the anchor (the fitted picture's centre without one)
    // stays under it; side by side a point over the copy counts as the same place of the original.
    VideoComparison togglingZoom(SizeD area, SizeD video, std::optional<PointD> anchor) const;
    // The loupe resized to a zoom frame of other sizes, so the same part of the picture stays in the middle.
    VideoComparison following(const ZoomFrame& frame) const;

    // Whether each title chip shows: side by side always, under the divider as the image comparison's do.
    bool showsOriginalTitle() const;
    bool showsCopyTitle() const;
    int64_t percent() const { return divider().percent(); }

    bool operator==(const VideoComparison&) const = default;
};

}  // namespace zendry
