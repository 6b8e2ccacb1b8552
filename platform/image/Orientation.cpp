/*
 * Turns interleaved rasters to any of the eight EXIF orientations and reduces a chain of HEIF
 * transforms to one such orientation. orient picks the operation; apart from the plain copy and
 * the top-bottom mirror, these go through remap, which walks the destination and asks a small
 * function which source pixel belongs there. orientationOf multiplies the steps as matrices and
 * looks the product up. Source and destination must not overlap.
 */
#include "platform/image/Orientation.hpp"

#include <array>
#include <cstring>

namespace zendry::platform {

namespace {

// Destination pixel (x, y) takes the source pixel that `from` names.
template <typename From>
void remap(PixelView src, PixelView dst, int bpp, From from) {
    // The loops follow the destination's size, so a quarter turn of a 6 × 4 source needs a 4 × 6
    // destination; with unswapped sides `from` would name pixels outside the source.
    for (int y = 0; y < dst.height; ++y) {
        uint8_t* out = dst.data + static_cast<size_t>(y) * dst.bytesPerRow;
        for (int x = 0; x < dst.width; ++x) {
            const auto [sx, sy] = from(x, y);
            std::memcpy(out + static_cast<size_t>(x) * bpp,
                        src.data + static_cast<size_t>(sy) * src.bytesPerRow + static_cast<size_t>(sx) * bpp, bpp);
        }
    }
}

struct Point {
    int x, y;
};

}  // namespace

namespace pixelops {

void copy(PixelView src, PixelView dst, int bpp) {
    // Only the pixels of a row are copied, so the two views may have different strides and row
    // padding is left alone.
    const size_t n = static_cast<size_t>(src.width) * bpp;
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst.data + static_cast<size_t>(y) * dst.bytesPerRow, src.data + static_cast<size_t>(y) * src.bytesPerRow, n);
}

void mirrorLeftRight(PixelView s, PixelView d, int bpp) {
    remap(s, d, bpp, [&](int x, int y) { return Point{s.width - 1 - x, y}; });
}

void mirrorTopBottom(PixelView s, PixelView d, int bpp) {
    const size_t n = static_cast<size_t>(s.width) * bpp;
    for (int y = 0; y < s.height; ++y)
        std::memcpy(d.data + static_cast<size_t>(y) * d.bytesPerRow,
                    s.data + static_cast<size_t>(s.height - 1 - y) * s.bytesPerRow, n);
}

void rotate180(PixelView s, PixelView d, int bpp) {
    remap(s, d, bpp, [&](int x, int y) { return Point{s.width - 1 - x, s.height - 1 - y}; });
}

void rotateClockwise(PixelView s, PixelView d, int bpp) {
    // The source's bottom-left corner becomes the top-left.
    remap(s, d, bpp, [&](int x, int y) { return Point{y, s.height - 1 - x}; });
}

void rotateCounterClockwise(PixelView s, PixelView d, int bpp) {
    remap(s, d, bpp, [&](int x, int y) { return Point{s.width - 1 - y, x}; });
}

void transpose(PixelView s, PixelView d, int bpp) {
    remap(s, d, bpp, [&](int x, int y) { return Point{y, x}; });
}

void transverse(PixelView s, PixelView d, int bpp) {
    // Mirrors across the diagonal from top right to bottom left: the top-right pixel stays in its
    // corner and the other two corners of the main diagonal trade places.
    remap(s, d, bpp, [&](int x, int y) { return Point{s.width - 1 - y, s.height - 1 - x}; });
}

}  // namespace pixelops

void orient(PixelView src, PixelView dst, int bpp, int orientation) {
    switch (orientation) {
        case 2: return pixelops::mirrorLeftRight(src, dst, bpp);
        case 3: return pixelops::rotate180(src, dst, bpp);
        case 4: return pixelops::mirrorTopBottom(src, dst, bpp);
        case 5: return pixelops::transpose(src, dst, bpp);
        case 6: return pixelops::rotateClockwise(src, dst, bpp);
        case 7: return pixelops::transverse(src, dst, bpp);
        case 8: return pixelops::rotateCounterClockwise(src, dst, bpp);
        default: return pixelops::copy(src, dst, bpp);
    }
}

int orientationOf(const HeifTransform* steps, size_t count) {
    // 2×2 integer matrices on (x right, y down); index = EXIF orientation - 1, each the map that
    // takes stored pixels to displayed ones.
    using M = std::array<int, 4>;  // {a, b, c, d}: x' = a x + b y, y' = c x + d y
    static constexpr std::array<M, 8> exif{{
        {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
        {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},
    }};
    auto mul = [](const M& p, const M& q) {  // p after q
        return M{p[0] * q[0] + p[1] * q[2], p[0] * q[1] + p[1] * q[3], p[2] * q[0] + p[3] * q[2],
                 p[2] * q[1] + p[3] * q[3]};
    };
    M m{1, 0, 0, 1};
    for (size_t i = 0; i < count; ++i) {
        const HeifTransform& t = steps[i];
        if (t.isMirror) {
            // Each step is multiplied on the left, so it acts on the image as the earlier steps
            // left it; the other way round the sequence would be reversed.
            m = mul(t.leftRight ? M{-1, 0, 0, 1} : M{1, 0, 0, -1}, m);
        } else {
            // The mask drops full turns: 5 counts as 1. With y pointing down, exif[7] sends right
            // (1, 0) to up (0, -1).
            for (int q = 0; q < (t.quarterTurns & 3); ++q) m = mul(exif[7], m);  // a counter-clockwise quarter turn
        }
    }
    // A counter-clockwise turn followed by a left-right mirror gives {0, -1, -1, 0} at index 6, so
    // orientation 7. Mirrors and quarter turns only ever combine to one of these eight matrices.
    for (size_t i = 0; i < exif.size(); ++i)
        if (exif[i] == m) return static_cast<int>(i) + 1;
    return 1;
}

}  // namespace zendry::platform
