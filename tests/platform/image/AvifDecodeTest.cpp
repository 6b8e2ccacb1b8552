/*
 * Encodes generated pictures with avifenc, decodes each file twice and compares the bytes. One
 * path is a single libavif conversion over the whole image, the other is the decoder under test.
 * Since both start from the same AVIF file, lossy encoding does not matter and the rows must match
 * exactly. The layout libavif reports is checked before the pixels, so a variant cannot pass on a
 * file of another kind.
 */
#include <avif/avif.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TestImageWriters.hpp"
#include "platform/image/ImageDecoder.hpp"
#include "platform/image/ImageFormatTable.hpp"
#include "tests/helpers/RunProgram.hpp"

namespace zendry::platform {
namespace {

using namespace testimages;

struct Made {
    std::vector<uint8_t> rows;  // packed, in the decoder's layout
    avifPixelFormat yuvFormat = AVIF_PIXEL_FORMAT_NONE;
    uint32_t depth = 0;
    bool alpha = false;
    bool premultiplied = false;
};

// What one conversion call over the whole decoded image makes, with the decoder's settings; a grey
// image keeps the first channel (and alpha) as the decoder does.
Made wholeImageConversion(const std::vector<uint8_t>& avif) {
    Made m;
    avifDecoder* d = avifDecoderCreate();
    // libavif reads from these bytes without copying them, so `avif` has to outlive the decoder.
    if (avifDecoderSetIOMemory(d, avif.data(), avif.size()) != AVIF_RESULT_OK || avifDecoderParse(d) != AVIF_RESULT_OK ||
        avifDecoderNextImage(d) != AVIF_RESULT_OK) {
        avifDecoderDestroy(d);
        // The empty result still has AVIF_PIXEL_FORMAT_NONE, so the caller's format check fails.
        return m;
    }
    const avifImage& image = *d->image;
    m.yuvFormat = image.yuvFormat;
    m.depth = image.depth;
    m.alpha = image.alphaPlane != nullptr;
    m.premultiplied = image.alphaPremultiplied;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, d->image);
    rgb.format = m.alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    // 10-bit and 12-bit samples are written as 16-bit values, two bytes per channel.
    rgb.depth = image.depth > 8 ? 16 : 8;
    avifRGBImageAllocatePixels(&rgb);
    if (avifImageYUVToRGB(d->image, &rgb) == AVIF_RESULT_OK) {
        const size_t bpc = rgb.depth / 8;
        const size_t inComps = m.alpha ? 4 : 3;
        const bool grey = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
        const size_t outComps = grey ? (m.alpha ? 2 : 1) : inComps;
        // A 1005 × 1001 grey image with alpha at 10 bits takes 1005 × 1001 × 2 × 2 = 4,024,020
        // bytes. If the conversion fails, the rows stay empty and the caller's size check catches
        // it.
        m.rows.resize(size_t(rgb.width) * rgb.height * outComps * bpc);
        uint8_t* out = m.rows.data();
        for (uint32_t y = 0; y < rgb.height; ++y) {
            const uint8_t* in = rgb.pixels + size_t(y) * rgb.rowBytes;
            for (uint32_t x = 0; x < rgb.width; ++x, in += inComps * bpc) {
                // For grey with alpha, output channel 1 comes from input channel 3; at 16 bits
                // that copies bytes 0-1 and 6-7 of each 8-byte pixel. Other layouts keep their
                // channel order.
                for (size_t c = 0; c < outComps; ++c, out += bpc)
                    std::memcpy(out, in + (grey && c == 1 ? 3 : c) * bpc, bpc);
            }
        }
    }
    avifRGBImageFreePixels(&rgb);
    avifDecoderDestroy(d);
    return m;
}

// Gives the topmost row that differs, or nullopt when all match. `expected` must hold height ×
// bytesPerRow bytes, which the caller makes sure of by comparing sizes first.
std::optional<int> firstDifferentRow(const Bitmap& b, const std::vector<uint8_t>& expected) {
    for (int y = 0; y < b.height; ++y)
        if (std::memcmp(b.row(y), expected.data() + b.bytesPerRow * size_t(y), b.bytesPerRow) != 0) return y;
    return std::nullopt;
}

// Colours that change from each row to the next, so that any chroma row blended in from the wrong
// place shows.
Bitmap picture(int w, int h, int comps) {
    Bitmap b = Bitmap::make(w, h, comps, 8, comps == 4 ? AlphaKind::straight : AlphaKind::none, ColourSpace::sRGB());
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.row(y);
        for (int x = 0; x < w; ++x, p += comps) {
            // The casts wrap modulo 256: at x = 0, row 7 gives 259, stored as 3.
            p[0] = static_cast<uint8_t>(y * 37 + x);
            p[1] = static_cast<uint8_t>((y * 91) ^ (x * 3));
            p[2] = static_cast<uint8_t>((x * y) >> 5);
            if (comps == 4) p[3] = static_cast<uint8_t>(x + 2 * y);
        }
    }
    return b;
}

struct Variant {
    const char* name;
    int width, height, comps;
    std::vector<std::string> options;
    avifPixelFormat yuvFormat;
    uint32_t depth;
};

// Images of a megapixel and more convert in pieces side by side; every layout comes out as one call
// over the whole image makes it, rows at the pieces' edges included.
TEST(AvifDecode, LargeImagesConvertAsOneCallDoes) {
    // Every size is just over a million pixels, the smallest being 1005 × 1001 = 1,006,005. Odd
    // widths and heights leave the last chroma sample of a subsampled image covering a single
    // column or row.
    const std::vector<Variant> variants = {
        {"4:4:4", 1025, 1001, 3, {"-y", "444"}, AVIF_PIXEL_FORMAT_YUV444, 8},
        {"4:2:0 odd sides", 1031, 1003, 3, {"-y", "420"}, AVIF_PIXEL_FORMAT_YUV420, 8},
        {"4:2:0 premultiplied alpha", 1002, 1032, 4, {"-y", "420", "-p"}, AVIF_PIXEL_FORMAT_YUV420, 8},
        {"4:2:0 YCgCo", 1027, 1005, 3, {"-y", "420", "--cicp", "1/13/8"}, AVIF_PIXEL_FORMAT_YUV420, 8},
        {"4:2:2 10-bit", 1030, 999, 3, {"-y", "422", "-d", "10"}, AVIF_PIXEL_FORMAT_YUV422, 10},
        {"4:2:0 10-bit alpha", 1001, 1029, 4, {"-y", "420", "-d", "10"}, AVIF_PIXEL_FORMAT_YUV420, 10},
        {"4:2:0 12-bit limited range", 1029, 1001, 3, {"-y", "420", "-d", "12", "-r", "l"}, AVIF_PIXEL_FORMAT_YUV420, 12},
        {"4:0:0", 1003, 1003, 3, {"-y", "400"}, AVIF_PIXEL_FORMAT_YUV400, 8},
        {"4:0:0 10-bit alpha", 1005, 1001, 4, {"-y", "400", "-d", "10"}, AVIF_PIXEL_FORMAT_YUV400, 10},
    };
    TempDir dir;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        writeFile(dir / "in.png", pngBytes(picture(v.width, v.height, v.comps)));
        std::vector<std::string> args = {"-s", "10", "-q", "60"};
        args.insert(args.end(), v.options.begin(), v.options.end());
        args.insert(args.end(), {(dir / "in.png").string(), (dir / "out.avif").string()});
        ASSERT_EQ(testing::runProgram(std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "avifenc", args, dir / "avifenc.log"), 0);
        const std::vector<uint8_t> avif = readFile(dir / "out.avif");

        const Made whole = wholeImageConversion(avif);
        // These checks show that avifenc really produced the layout the variant is meant to test.
        ASSERT_EQ(whole.yuvFormat, v.yuvFormat);
        ASSERT_EQ(whole.depth, v.depth);
        ASSERT_EQ(whole.alpha, v.comps == 4);
        ASSERT_EQ(whole.premultiplied, std::find(v.options.begin(), v.options.end(), "-p") != v.options.end());
        std::optional<Bitmap> decoded = detail::makeAvifDecoder(avif)->decode();
        ASSERT_TRUE(decoded);
        // This has to stop the test on a mismatch, because the row comparison would otherwise read
        // past the end of the shorter buffer.
        ASSERT_EQ(decoded->pixels.size(), whole.rows.size());
        EXPECT_EQ(firstDifferentRow(*decoded, whole.rows), std::nullopt);
    }
}

}  // namespace
}  // namespace zendry::platform
