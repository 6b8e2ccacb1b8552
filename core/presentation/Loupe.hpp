#pragma once

#include <optional>

namespace zendry {

struct SizeD {
    double width = 0;
    double height = 0;
    bool operator==(const SizeD&) const = default;
};

struct PointD {
    double x = 0;
    double y = 0;
    bool operator==(const PointD&) const = default;
};

// A rectangle with the origin at the top left and y growing downwards.
struct RectD {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Empty (all zero) when the two do not overlap.
    RectD intersection(const RectD& other) const;
    // Grown by dx on the left and right and dy at the top and bottom.
    RectD insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    bool contains(const RectD& other) const;
    // The smallest rectangle with whole-number edges that holds this one.
    RectD integral() const;
    bool operator==(const RectD&) const = default;
};

// The preview magnifier: the full image's size in pixels, the visible area in points (1:1, so also in
// image pixels) and the image pixel at the visible area's top left. Every loupe made through `make` is
// normalised: whole sides of at least 1, the origin kept inside the image, a smaller image centred.
struct Loupe {
    SizeD imageSize;
    SizeD viewport;
    PointD origin;

    static Loupe make(SizeD imageSize, SizeD viewport, PointD origin);
    // The pixel under the pressed point of the fitted picture stays under it.
    static Loupe zooming(PointD at, SizeD fitted, SizeD imageSize);
    Loupe panned(PointD by) const;
    Loupe resized(SizeD imageSize, SizeD viewport) const;
    RectD visible() const;
    // The region to decode at full resolution: the visible part grown by one viewport on every side.
    RectD decodeRect() const;
    bool needsDecode(const std::optional<RectD>& having) const;
    PointD placement(const RectD& decoded) const;

    // A region of one image mapped onto an image of another pixel size.
    static RectD rect(const RectD& r, SizeD from, SizeD to);
    // A rectangle of the upright image in stored pixels, for EXIF orientations 1 to 8.
    static RectD rawRect(const RectD& oriented, int orientation, SizeD rawSize);
    static SizeD orientedSize(SizeD size, int orientation);

    bool operator==(const Loupe&) const = default;
};

}  // namespace zendry
