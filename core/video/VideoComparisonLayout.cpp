/*
 * Computes where the original and the copy lie in the comparison area, each as a pane and a
 * picture rectangle. make() first places one picture, fitted or zoomed, and then derives both
 * sides from it, which keeps the two aligned. viewport() gives the size of one pane and has to
 * agree with the pane width used in make().
 */
#include "core/video/VideoComparisonLayout.hpp"

#include "core/presentation/PreviewComparison.hpp"
#include "core/text/Language.hpp"
#include "core/text/Presented.hpp"

#include <algorithm>
#include <cmath>

namespace zendry {
VideoComparisonLayout VideoComparisonLayout::make(Mode mode, SizeD area, SizeD video, double fraction,
                                                  const std::optional<Loupe>& loupe) {
    const double W = area.width, H = area.height;
    const double half = std::floor(W * 0.5);
    const double pane = mode == Mode::sideBySide ? half : W;

    Rect picture;
    if (loupe) {
        // Zoomed, the origin is the picture point at the pane's top left corner, hence the minus
        // signs.
        picture = {-loupe->origin.x, -loupe->origin.y, loupe->imageSize.width, loupe->imageSize.height};
    } else {
        const SizeD s = fitted(video, {pane, H});
        // 1920 × 1080 in a 960 × 600 pane fits as 960 × 540 and starts at y = 30.
        picture = {std::floor((pane - s.width) * 0.5), std::floor((H - s.height) * 0.5), s.width, s.height};
    }

    VideoComparisonLayout layout;
    if (mode == Mode::divider) {
        // Clamping keeps the original's pane within the area.
        const double held = PreviewComparison::clamp(fraction);
        layout.original = {{0, 0, std::round(held * W), H}, picture};  // std::round: halves away from zero
        layout.copy = {{0, 0, W, H}, picture};
    } else {
        // With an odd width the copy's pane starts one point after the original's ends.
        const double shift = W - half;
        Rect moved = picture;
        moved.x += shift;
        layout.original = {{0, 0, half, H}, picture};
        layout.copy = {{shift, 0, half, H}, moved};
    }
    return layout;
}

SizeD VideoComparisonLayout::fitted(SizeD size, SizeD area) {
    // Written as a negated test so that a NaN size also ends here, before the divisions.
    if (!(size.width > 0 && size.height > 0 && area.width > 0 && area.height > 0)) return {0, 0};
    // The smaller ratio makes both sides fit; small videos are enlarged too, as nothing caps it at
    // 1.
    const double scale = std::min(area.height / size.height, area.width / size.width);
    return {std::floor(size.width * scale), std::floor(size.height * scale)};
}

SizeD VideoComparisonLayout::viewport(Mode mode, SizeD area) {
    if (mode == Mode::sideBySide) return {std::floor(area.width * 0.5), area.height};
    return area;
}

std::string VideoComparisonLayout::caption() { return catalogue::text(Presented::videoCaption, language::current()); }

namespace videocomparisonlayout {

std::string_view rawValue(VideoComparisonLayout::Mode mode) {
    return mode == VideoComparisonLayout::Mode::divider ? "divider" : "sideBySide";
}

std::optional<VideoComparisonLayout::Mode> fromRawValue(std::string_view raw) {
    // Going through rawValue() keeps both directions in step; the match is exact, case included.
    for (auto mode : allModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

}  // namespace videocomparisonlayout
}  // namespace zendry
