/*
 * Judges whether two bitmaps carry the same transparency, after reducing alpha to one byte per
 * pixel so that float, 16-bit and 8-bit samples can be compared. Bitmaps of equal size are
 * compared row by row in place, while alphaPlane builds packed planes for the remaining case. The
 * last function runs the check on a second thread while the calling thread draws the copy's
 * raster.
 */
#include "worker/image/TransparencyCheck.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>

#include "base/ZendryError.hpp"

namespace zendry {

namespace {

// The caller must have checked hasAlpha, because the last component is taken as alpha without a
// test. Samples go through memcpy since px need not be aligned for a float or uint16_t.
uint8_t alphaByte(const platform::Bitmap& b, const uint8_t* px) {
    const int last = b.components - 1;
    if (b.isFloat) {
        float f;
        std::memcpy(&f, px + last * 4, 4);
        // Clamping comes first because converting an out-of-range float to uint8_t is undefined.
        // Between the ends it rounds to nearest: 0.5 gives 127.5 + 0.5, so 128.
        return f <= 0 ? 0 : f >= 1 ? 255 : static_cast<uint8_t>(f * 255.0f + 0.5f);
    }
    if (b.bitsPerComponent == 16) {
        uint16_t v;
        std::memcpy(&v, px + last * 2, 2);
        // Adding 32767 rounds to nearest: 32768 becomes 128. Values from 65407 up become 255, so
        // hasTransparency counts them as opaque.
        return static_cast<uint8_t>((uint32_t(v) * 255 + 32767) / 65535);
    }
    return px[last];
}

}  // namespace

bool hasTransparency(const platform::Bitmap& image) {
    if (!image.hasAlpha()) return false;
    const int bpp = image.bytesPerPixel();
    const bool eightBit = !image.isFloat && image.bitsPerComponent == 8;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* px = row + static_cast<size_t>(x) * bpp;
            if ((eightBit ? px[image.components - 1] : alphaByte(image, px)) != 255) return true;
        }
    }
    return false;
}

std::optional<MappedPixels> alphaPlane(const platform::Bitmap& image) {
    if (!image.hasAlpha()) return std::nullopt;
    std::optional<MappedPixels> plane;
    try {
        plane.emplace(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    } catch (const ZendryError&) {
        throw ZendryError(ErrorCode::transparencyBufferUnavailable);
    }
    const int bpp = image.bytesPerPixel();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        // Plane rows are packed at width bytes, whatever the row stride of the image, so a memcmp
        // of two planes meets no padding.
        uint8_t* out = plane->data() + static_cast<size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) out[x] = alphaByte(image, row + static_cast<size_t>(x) * bpp);
    }
    return plane;
}

bool checkTransparency(const platform::Bitmap& source, const platform::Bitmap& output) {
    const bool a = source.hasAlpha();
    const bool b = output.hasAlpha();
    if (!a && !b) return true;
    // An alpha channel on one side only is accepted if it is 255 everywhere, as losing or gaining
    // such a channel changes no pixel.
    if (a != b) return !hasTransparency(a ? source : output);
    if (source.width == output.width && source.height == output.height) {
        // Row by row, as the two full planes would compare, without making them.
        const int sb = source.bytesPerPixel();
        const int ob = output.bytesPerPixel();
        if (!source.isFloat && source.bitsPerComponent == 8 && !output.isFloat && output.bitsPerComponent == 8) {
            // 8-bit alpha on both sides is compared as the bytes it is.
            const int sa = source.components - 1;
            const int oa = output.components - 1;
            for (int y = 0; y < source.height; ++y) {
                // Starting at the first pixel's alpha lets whole-pixel steps land on alpha each
                // time: with four components, bytes 3, 7, 11.
                const uint8_t* s = source.row(y) + sa;
                const uint8_t* o = output.row(y) + oa;
                for (int x = 0; x < source.width; ++x)
                    if (s[static_cast<size_t>(x) * sb] != o[static_cast<size_t>(x) * ob]) return false;
            }
            return true;
        }
        for (int y = 0; y < source.height; ++y) {
            const uint8_t* s = source.row(y);
            const uint8_t* o = output.row(y);
            for (int x = 0; x < source.width; ++x)
                if (alphaByte(source, s + static_cast<size_t>(x) * sb) != alphaByte(output, o + static_cast<size_t>(x) * ob))
                    return false;
        }
        return true;
    }
    // Both bitmaps have alpha here, so neither optional is empty.
    const std::optional<MappedPixels> sourcePlane = alphaPlane(source);
    const std::optional<MappedPixels> outputPlane = alphaPlane(output);
    return sourcePlane->size() == outputPlane->size() &&
           std::memcmp(sourcePlane->data(), outputPlane->data(), sourcePlane->size()) == 0;
}

bool checkTransparencyDrawingRaster(const platform::Bitmap& source, CheckedCopy& copy) {
    const platform::Bitmap& output = copy.image();
    // A future from std::async waits in its destructor, so if raster() throws, the thread ends
    // before the bitmaps it refers to can go away.
    std::future<bool> checked;
    if (source.hasAlpha() || output.hasAlpha()) {
        try {
            checked = std::async(std::launch::async, [&source, &output] { return checkTransparency(source, output); });
        } catch (const std::system_error&) {
            // No thread to be had: the check runs here.
        }
    }
    (void)copy.raster();
    // The future is invalid when no alpha called for a thread or none could start. Otherwise get()
    // also rethrows what the check threw.
    return checked.valid() ? checked.get() : checkTransparency(source, output);
}

}  // namespace zendry
