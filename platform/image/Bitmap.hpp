#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image/ColourSpace.hpp"
#include "platform/image/PixelMemory.hpp"

namespace zendry::platform {

// How a bitmap stores alpha. Alpha, when present, is always the last component.
// skipped: the last component is padding without meaning; alphaOnly: one component, all alpha.
enum class AlphaKind { none, skipped, premultiplied, straight, alphaOnly };

// One decoded image: interleaved components of 8 or 16 bits (native byte order) or 32-bit floats,
// rows top to bottom as stored in the file (no orientation applied).
struct Bitmap {
    int width = 0;
    int height = 0;
    int components = 0;  // including alpha or padding
    int bitsPerComponent = 8;
    bool isFloat = false;
    AlphaKind alpha = AlphaKind::none;
    std::optional<ColourSpace> colour;  // none only for alpha-only bitmaps
    size_t bytesPerRow = 0;
    PixelMemory pixels;

    bool hasAlpha() const { return alpha != AlphaKind::none && alpha != AlphaKind::skipped; }
    int bytesPerComponent() const { return bitsPerComponent / 8; }
    int bytesPerPixel() const { return components * bytesPerComponent(); }
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * bytesPerRow; }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * bytesPerRow; }

    // A zero-filled bitmap with packed rows; throws ZendryError when the memory cannot be had.
    static Bitmap make(int width, int height, int components, int bitsPerComponent, AlphaKind alpha,
                       std::optional<ColourSpace> colour, bool isFloat = false);
    // A copy of rows [first, first + count) in the same layout; throws as make does.
    Bitmap copyRows(int first, int count) const;
    // The same size, samples, row length and colour space, without pixels.
    Bitmap layout() const;

    // The layout of four 8-bit components in packed rows, around pixels that are filled in later.
    static Bitmap rgba8(int width, int height, AlphaKind alpha, std::optional<ColourSpace> colour,
                        PixelMemory pixels = {}) {
        Bitmap b;
        b.width = width;
        b.height = height;
        b.components = 4;
        b.alpha = alpha;
        b.colour = std::move(colour);
        b.bytesPerRow = static_cast<size_t>(width) * 4;
        b.pixels = std::move(pixels);
        return b;
    }
};

// The largest image the layer decodes: the largest pixel ceiling of any format (HEIC), and the
// longest side the system's image reader opens. Above either, a decode refuses before allocating.
inline constexpr int64_t kMaxDecodePixels = 120'000'000;
inline constexpr int64_t kMaxSide = 200'000;

// Whether a declared size may be decoded: both sides at least 1, none above kMaxSide, and at most
// kMaxDecodePixels in all.
bool decodableSize(int64_t width, int64_t height);

}  // namespace zendry::platform
