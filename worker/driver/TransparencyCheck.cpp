/*
 * Reduces a bitmap's alpha to one byte per pixel and answers from that plane. alphaPlane builds it
 * through alphaByte, and both checks read it, so they judge alpha at 8-bit precision whatever the
 * source depth. A bitmap without alpha yields no plane and counts as opaque.
 */
#include "worker/driver/TransparencyCheck.hpp"

#include <algorithm>
#include <cstring>

#include "core/jobs/ZendryError.hpp"

namespace zendry {

namespace {

uint8_t alphaByte(const platform::Bitmap& b, const uint8_t* px) {
    const int last = b.components - 1;
    if (b.isFloat) {
        float f;
        std::memcpy(&f, px + last * 4, 4);
        return f <= 0 ? 0 : f >= 1 ? 255 : static_cast<uint8_t>(f * 255.0f + 0.5f);
    }
    if (b.bitsPerComponent == 16) {
        uint16_t v;
        std::memcpy(&v, px + last * 2, 2);
        // Adding 32767, half the divisor, rounds to nearest: 65407 becomes 255 but 65406 becomes
        // 254, so 16-bit alpha just below full counts as opaque.
        return static_cast<uint8_t>((uint32_t(v) * 255 + 32767) / 65535);
    }
    return px[last];
}

}  // namespace

bool hasTransparency(const platform::Bitmap& image) {
    const std::optional<MappedPixels> alpha = alphaPlane(image);
    if (!alpha) return false;
    for (size_t i = 0; i < alpha->size(); ++i)
        if (alpha->data()[i] != 255) return true;
    return false;
}

std::optional<MappedPixels> alphaPlane(const platform::Bitmap& image) {
    if (!image.hasAlpha()) return std::nullopt;
    std::optional<MappedPixels> plane;
    try {
        plane.emplace(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    } catch (const ZendryError&) {
        throw ZendryError("Transparency validation could not allocate its image buffer.");
    }
    const int bpp = image.bytesPerPixel();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        // Plane rows are packed at width bytes with no padding, which lets two planes be compared
        // in one memcmp.
        uint8_t* out = plane->data() + static_cast<size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) out[x] = alphaByte(image, row + static_cast<size_t>(x) * bpp);
    }
    return plane;
}

bool checkTransparency(const platform::Bitmap& source, const platform::Bitmap& output) {
    const std::optional<MappedPixels> a = alphaPlane(source);
    const std::optional<MappedPixels> b = alphaPlane(output);
    if (!a && !b) return true;
    if (a && b) return a->size() == b->size() && std::memcmp(a->data(), b->data(), a->size()) == 0;
    // With alpha on one side only, the two agree just when that alpha is 255 throughout.
    const MappedPixels& only = a ? *a : *b;
    return std::all_of(only.data(), only.data() + only.size(), [](uint8_t v) { return v == 255; });
}

}  // namespace zendry
