/*
 * Sets up the memory and row layout of decoded images. make derives the packed row length and
 * allocates the pixels, while copyRows takes its description from layout and then copies one block
 * of rows.
 */
#include "platform/image/Bitmap.hpp"

#include <cstring>
#include <utility>

namespace zendry::platform {

bool decodableSize(int64_t width, int64_t height) {
    // Bounding the sides first keeps the product within 64 bits: at most 200,000 x 200,000. A size
    // of 12,000 x 10,000 just meets the pixel limit.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    return width * height <= kMaxDecodePixels;
}

Bitmap Bitmap::make(int width, int height, int components, int bitsPerComponent, AlphaKind alpha,
                    std::optional<ColourSpace> colour, bool isFloat) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.components = components;
    b.bitsPerComponent = bitsPerComponent;
    b.isFloat = isFloat;
    b.alpha = alpha;
    b.colour = std::move(colour);
    // For example, 100 pixels of 4 components at 16 bits take 100 * 4 * 2 = 800 bytes.
    b.bytesPerRow = static_cast<size_t>(width) * static_cast<size_t>(components) * (bitsPerComponent / 8);
    b.pixels = PixelMemory(b.bytesPerRow * static_cast<size_t>(height));
    return b;
}

Bitmap Bitmap::layout() const {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.components = components;
    b.bitsPerComponent = bitsPerComponent;
    b.isFloat = isFloat;
    b.alpha = alpha;
    b.colour = colour;
    b.bytesPerRow = bytesPerRow;
    return b;
}

Bitmap Bitmap::copyRows(int first, int count) const {
    Bitmap b = layout();
    b.height = count;
    b.pixels = PixelMemory(bytesPerRow * static_cast<size_t>(count));
    // The caller must keep first and count inside the image; nothing here checks them.
    if (count > 0) std::memcpy(b.pixels.data(), row(first), b.pixels.size());
    return b;
}

}  // namespace zendry::platform
