#pragma once

#include <cstddef>
#include <cstdint>

namespace zendry::platform {

// A view of interleaved pixels: start, width and height in pixels, bytes per row.
struct PixelView {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
};

// The quarter turns and mirrors from which the eight EXIF orientations are made. Each writes the
// whole destination, which must already have the turned size (sides swapped for quarter turns).
// bytesPerPixel is 1, 2 or 4 in the worker; any size works.
namespace pixelops {
void copy(PixelView src, PixelView dst, int bytesPerPixel);
void mirrorLeftRight(PixelView src, PixelView dst, int bytesPerPixel);
void mirrorTopBottom(PixelView src, PixelView dst, int bytesPerPixel);
void rotate180(PixelView src, PixelView dst, int bytesPerPixel);
void rotateClockwise(PixelView src, PixelView dst, int bytesPerPixel);
void rotateCounterClockwise(PixelView src, PixelView dst, int bytesPerPixel);
void transpose(PixelView src, PixelView dst, int bytesPerPixel);
void transverse(PixelView src, PixelView dst, int bytesPerPixel);
}  // namespace pixelops

// Writes the source turned upright for an EXIF orientation (anything outside 1...8 counts as 1).
void orient(PixelView src, PixelView dst, int bytesPerPixel, int orientation);

// The EXIF orientation that a sequence of HEIF transforms amounts to: each step is a
// counter-clockwise quarter-turn count (irot) or a mirror (imir; leftRight true exchanges left and right).
struct HeifTransform {
    bool isMirror = false;
    int quarterTurns = 0;
    bool leftRight = false;
};
int orientationOf(const HeifTransform* steps, size_t count);

}  // namespace zendry::platform
