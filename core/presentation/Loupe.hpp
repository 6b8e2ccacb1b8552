#pragma once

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

// The preview magnifier: the magnified picture's size, the visible area, and the picture point shown at
// the visible area's top left.
struct Loupe {
    SizeD imageSize;
    SizeD viewport;
    PointD origin;
    bool operator==(const Loupe&) const = default;
};

}  // namespace zendry
