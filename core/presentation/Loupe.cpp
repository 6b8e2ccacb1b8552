/*
 * Works out which part of an image a 1:1 magnifier shows and which part must be decoded for it.
 * Zooming, panning and resizing each compute a raw origin and pass it to `make`, which alone
 * rounds and clamps, so they need no edge checks. From the result, `visible` feeds `needsDecode`
 * and `decodeRect`, and `placement` positions the decoded piece in the viewport.
 */
#include "core/presentation/Loupe.hpp"

#include <algorithm>
#include <cmath>

namespace zendry {

RectD RectD::intersection(const RectD& o) const {
    const double left = std::max(minX(), o.minX()), top = std::max(minY(), o.minY());
    const double right = std::min(maxX(), o.maxX()), bottom = std::min(maxY(), o.maxY());
    // Rectangles that merely touch count as not overlapping.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

bool RectD::contains(const RectD& o) const {
    return o.minX() >= minX() && o.minY() >= minY() && o.maxX() <= maxX() && o.maxY() <= maxY();
}

RectD RectD::integral() const {
    const double left = std::floor(minX()), top = std::floor(minY());
    return {left, top, std::ceil(maxX()) - left, std::ceil(maxY()) - top};
}

namespace {

// std::round rounds halves away from zero.
double normaliseOrigin(double origin, double image, double view) {
    // An image of 1000 in a view of 300 allows origins from 0 to 700, so the view never leaves the
    // image.
    if (image > view) return std::clamp(std::round(origin), 0.0, image - view);
    // A smaller image gets a negative origin, which is its margin: 100 in a view of 301 gives
    // -100.
    return -std::floor((view - image) * 0.5);
}

}  // namespace

Loupe Loupe::make(SizeD imageSize, SizeD viewport, PointD origin) {
    Loupe l;
    l.imageSize = {std::max(1.0, std::round(imageSize.width)), std::max(1.0, std::round(imageSize.height))};
    l.viewport = {std::max(1.0, std::floor(viewport.width)), std::max(1.0, std::floor(viewport.height))};
    l.origin = {normaliseOrigin(origin.x, l.imageSize.width, l.viewport.width),
                normaliseOrigin(origin.y, l.imageSize.height, l.viewport.height)};
    return l;
}

Loupe Loupe::zooming(PointD at, SizeD fitted, SizeD imageSize) {
    const double s = fitted.width > 0 ? imageSize.width / fitted.width : 1;
    // With a fitted width of 400, an image width of 2000 and a press at 100, s is 5, the pixel is
    // 500 and the origin 400, so the pixel lands at 100 again. The width ratio serves both axes.
    return make(imageSize, fitted, {at.x * s - at.x, at.y * s - at.y});
}

// Subtracts because the picture follows the drag: moving right reveals what lies to the left.
Loupe Loupe::panned(PointD by) const { return make(imageSize, viewport, {origin.x - by.x, origin.y - by.y}); }

Loupe Loupe::resized(SizeD newImage, SizeD newViewport) const {
    const double sx = imageSize.width > 0 ? newImage.width / imageSize.width : 1;
    const double sy = imageSize.height > 0 ? newImage.height / imageSize.height : 1;
    // Keeps the centre fixed: origin 300 with viewport 200 centres on 400; doubling the image
    // moves that to 800, so the origin becomes 700.
    return make(newImage, newViewport,
                {(origin.x + viewport.width * 0.5) * sx - newViewport.width * 0.5,
                 (origin.y + viewport.height * 0.5) * sy - newViewport.height * 0.5});
}

RectD Loupe::visible() const {
    return RectD{origin.x, origin.y, viewport.width, viewport.height}.intersection(
        {0, 0, imageSize.width, imageSize.height});
}

RectD Loupe::decodeRect() const {
    return visible()
        .insetBy(-viewport.width, -viewport.height)
        .intersection({0, 0, imageSize.width, imageSize.height})
        .integral();
}

// The margin that `decodeRect` adds lets short pans go on without a new decode.
bool Loupe::needsDecode(const std::optional<RectD>& having) const { return !having || !having->contains(visible()); }

PointD Loupe::placement(const RectD& decoded) const { return {decoded.minX() - origin.x, decoded.minY() - origin.y}; }

RectD Loupe::rect(const RectD& r, SizeD from, SizeD to) {
    if (from.width > 0 && from.height > 0 && !(from == to)) {
        const double sx = to.width / from.width, sy = to.height / from.height;
        // Rounding outwards keeps partly covered pixels but can pass the edge, so clipping comes
        // after it.
        return RectD{r.x * sx, r.y * sy, r.width * sx, r.height * sy}.integral().intersection(
            {0, 0, to.width, to.height});
    }
    return r;
}

RectD Loupe::rawRect(const RectD& o, int orientation, SizeD raw) {
    const double W = raw.width, H = raw.height;
    auto map = [&](double x, double y) -> PointD {
        switch (orientation) {
            case 2: return {W - x, y};
            case 3: return {W - x, H - y};
            case 4: return {x, H - y};
            case 5: return {y, x};
            case 6: return {y, H - x};
            case 7: return {W - y, H - x};
            case 8: return {W - y, x};
            default: return {x, y};
        }
    };
    // Mapping two opposite corners is enough, but a turn or mirror can swap them, hence min and
    // abs. For orientation 6 and raw 400 × 300, the upright rectangle (0, 0, 10, 20) maps to
    // corners (0, 300) and (20, 290), giving (0, 290, 20, 10).
    const PointD a = map(o.minX(), o.minY()), b = map(o.maxX(), o.maxY());
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

SizeD Loupe::orientedSize(SizeD size, int orientation) {
    // Orientations 5 to 8 swap the axes.
    if (orientation >= 5 && orientation <= 8) return {size.height, size.width};
    return size;
}

}  // namespace zendry
