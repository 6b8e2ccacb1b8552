// The comparison's verdicts and mean differences on files made by the real encoders, decoded by the
// image layer: the numbers are pinned, so a faster drawing of the rasters cannot move them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/image/ImageSource.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "worker/image/OutputValidation.hpp"

namespace zendry {
namespace {

using namespace testimages;

// Something like a photograph: soft gradients, waves and grain; the last component, when asked for
// alpha, is a ramp with a hole.
Pixels photoLike(int w, int h, int comps, uint32_t seed, bool alpha = false) {
    // The fixed seed makes the picture repeatable, but the standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may give other grain and slightly
    // other means.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    Pixels p(size_t(w) * h * comps);
    // Grain is drawn in row, column, component order, and the alpha component draws none. Changing
    // the loop order would hand the draws to other samples and move the pinned means.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c) {
                double v;
                if (alpha && c == comps - 1) {
                    // Alpha is 0 inside a central disc of radius h / 5 and elsewhere rises from
                    // left to right. At 1200 by 700 the radius is 140, and column 900 gets 191.25,
                    // stored as 191.
                    const double dx = x - w / 2.0, dy = y - h / 2.0;
                    v = dx * dx + dy * dy < (h / 5.0) * (h / 5.0) ? 0 : 255.0 * x / w;
                } else {
                    // The component number changes both the wavelength across and the phase down,
                    // so the channels differ from each other. Values stay within 128 ± 102, that
                    // is 26 to 230, so colour samples never reach the clamp.
                    v = 128 + 90 * std::sin((x * (c + 1) + seed * 17) / 37.0) * std::cos((y + c * 50) / 53.0) +
                        grain(random);
                }
                p[(size_t(y) * w + x) * comps + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
    return p;
}

// Goes through a file because ImageSource opens paths. It throws instead of using ASSERT, which
// only works in functions returning void; the exception text names the step and the file that
// failed.
Bitmap decode(const std::vector<uint8_t>& bytes, const TempDir& dir, const std::string& name) {
    writeFile(dir / name, bytes);
    std::optional<platform::ImageSource> source = platform::ImageSource::open(dir / name);
    if (!source) throw std::runtime_error("open " + name);
    std::optional<Bitmap> image = source->createImage();
    if (!image) throw std::runtime_error("decode " + name);
    return std::move(*image);
}

JpegOptions quality(int q, std::vector<uint8_t> icc = {}) {
    JpegOptions o;
    o.quality = q;
    o.icc = std::move(icc);
    return o;
}

Bitmap png16(int w, int h, uint32_t seed) {
    Bitmap b = Bitmap::make(w, h, 3, 16, AlphaKind::none, ColourSpace::sRGB());
    const Pixels p = photoLike(w, h, 3, seed);
    auto* out = reinterpret_cast<uint16_t*>(b.pixels.data());
    // Multiplying by 257 stretches 8 bits over 16 (255 becomes 65535), and the added 0 to 1800
    // gives depth that an 8-bit copy cannot hold: value 100 at index 3 becomes 25700 + 900 =
    // 26600. Indexing the buffer as one run relies on rows without padding.
    for (size_t i = 0; i < p.size(); ++i) out[i] = static_cast<uint16_t>(std::min(65535, p[i] * 257 + int(i % 7) * 300));
    return b;
}

TEST(ComparisonNumbers, VerdictsAndMeansOfRealEncodesStayPut) {
    TempDir dir;
    const int w = 1200, h = 700;  // wider than the raster: the drawing scales
    const Pixels rgb = photoLike(w, h, 3, 1);
    const Pixels rgba = photoLike(w, h, 4, 2, true);
    const Pixels grey = photoLike(w, h, 1, 3);
    const Pixels greyAlpha = photoLike(w, h, 2, 4, true);
    const Pixels cmyk = photoLike(w, h, 4, 5);
    const Pixels small = photoLike(300, 200, 3, 6);
    const std::vector<uint8_t> p3 = displayP3Profile();
    const std::vector<uint8_t> srgbTagged = srgbLikeProfile("sRGB built by lcms");

    Pixels posterizedGreyAlpha = greyAlpha;
    // Even indexes are grey and odd ones alpha, so only grey is cut to 16 levels (207 becomes 192)
    // and transparency stays exact.
    for (size_t i = 0; i < posterizedGreyAlpha.size(); i += 2) posterizedGreyAlpha[i] &= 0xF0;
    Pixels fainter = rgba;
    // Lowers only alpha, every fourth byte from index 3, by 3 and never below 0, so the
    // transparent hole stays as it was.
    for (size_t i = 3; i < fainter.size(); i += 4) fainter[i] = static_cast<uint8_t>(std::max(0, fainter[i] - 3));
    Pixels shifted = rgba;
    // Moves each colour sample by -4 to 4 in a repeating pattern and leaves alpha alone: index 5
    // gives 35 % 9 - 4 = 4.
    for (size_t i = 0; i < shifted.size(); ++i)
        if (i % 4 != 3) shifted[i] = static_cast<uint8_t>(std::clamp(int(shifted[i]) + int(i * 7 % 9) - 4, 0, 255));
    Pixels inverted = rgb;
    for (auto& v : inverted) v = static_cast<uint8_t>(255 - v);

    // original and encoded hold whole encoded files, not pixels; each is decoded again inside the
    // loop.
    struct Row {
        const char* name;
        std::vector<uint8_t> original, encoded;
        const char* extension;
        bool isPNG;
        std::optional<std::string> verdict;
        double mean;
    };
    const std::string differs = "The compressed image differed too much from the original.";
    const std::string transparency = "Transparency changed beyond the allowed quality limit.";
    // The untagged and sRGB-tagged rows share the mean 3.5812, which pins that an sRGB-like
    // profile changes nothing. The row with alpha moved by 3 sets isPNG to false although both
    // files are PNG, so it is judged by the stricter setting for other formats.
    const Row rows[] = {
        {"untagged JPEG", jpegBytes(w, h, 3, rgb, quality(95)), jpegBytes(w, h, 3, rgb, quality(30)), "jpg", false,
         std::nullopt, 3.5812},
        {"sRGB-tagged JPEG", jpegBytes(w, h, 3, rgb, quality(95, srgbTagged)),
         jpegBytes(w, h, 3, rgb, quality(30, srgbTagged)), "jpg", false, std::nullopt, 3.5812},
        {"Display P3 JPEG", jpegBytes(w, h, 3, rgb, quality(95, p3)), jpegBytes(w, h, 3, rgb, quality(30, p3)), "jpg",
         false, std::nullopt, 4.1126},
        {"Display P3 against its untagged pixels", jpegBytes(w, h, 3, rgb, quality(95, p3)),
         jpegBytes(w, h, 3, rgb, quality(95)), "jpg", false, std::nullopt, 8.3653},
        {"CMYK JPEG", jpegBytes(w, h, 4, cmyk, quality(95)), jpegBytes(w, h, 4, cmyk, quality(30)), "jpg", false,
         std::nullopt, 2.4969},
        {"grey JPEG", jpegBytes(w, h, 1, grey, quality(95)), jpegBytes(w, h, 1, grey, quality(30)), "jpg", false,
         std::nullopt, 3.4146},
        {"small JPEG, not scaled", jpegBytes(300, 200, 3, small, quality(95)),
         jpegBytes(300, 200, 3, small, quality(20)), "jpg", false, std::nullopt, 5.6078},
        {"RGBA PNG against lossy WebP", pngBytes(bitmapOf(w, h, 4, rgba, AlphaKind::straight)),
         webpBytes(w, h, rgba, WebpOptions{false, std::nullopt, {}}), "webp", false, std::nullopt, 1.3604},
        {"grey and alpha PNG, posterized", pngBytes(bitmapOf(w, h, 2, greyAlpha, AlphaKind::straight)),
         pngBytes(bitmapOf(w, h, 2, posterizedGreyAlpha, AlphaKind::straight)), "png", true, std::nullopt, 3.4587},
        {"Display P3 AVIF with alpha", avifBytes(w, h, rgba, true, avifCicp(12, 13, 6)),
         avifBytes(w, h, shifted, true, avifCicp(12, 13, 6)), "avif", false, std::nullopt, 1.1250},
        {"16-bit PNG against its 8-bit copy", pngBytes(png16(w, h, 8)),
         pngBytes(bitmapOf(w, h, 3, photoLike(w, h, 3, 8), AlphaKind::none, ColourSpace::sRGB())), "png", true,
         std::nullopt, 3.5717},
        {"alpha moved by 3", pngBytes(bitmapOf(w, h, 4, rgba, AlphaKind::straight)),
         pngBytes(bitmapOf(w, h, 4, fainter, AlphaKind::straight)), "png", false, transparency, 0},
        {"inverted", jpegBytes(w, h, 3, rgb, quality(95)), jpegBytes(w, h, 3, inverted, quality(95)), "jpg", false,
         differs, 73.3705},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The original takes the row's extension whatever its bytes are: in the WebP row a PNG is
        // stored as original.webp, so opening it has to go by content.
        const Bitmap original = decode(row.original, dir, std::string("original.") + row.extension);
        const Bitmap encoded = decode(row.encoded, dir, std::string("encoded.") + (row.isPNG ? "png" : row.extension));
        const std::vector<uint8_t> reference = referenceRaster(original);
        const std::vector<uint8_t> drawn = referenceRaster(encoded);
        // The verdict is reached two ways, from two drawn rasters and from the decoded bitmap
        // against the reference, and both must agree with the row.
        EXPECT_EQ(compareRasters(drawn, reference, row.isPNG), row.verdict);
        EXPECT_EQ(compareOutput(encoded, reference, row.isPNG), row.verdict);
        const ComparisonMeasure measure = measureComparison(drawn, reference, row.isPNG ? 12 : 1);
        // No mean is compared once transparency counts as changed, which is why the alpha row can
        // carry 0.
        if (!measure.transparencyChanged) {
            EXPECT_NEAR(measure.meanDifference, row.mean, 0.01);
        }
    }
}

}  // namespace
}  // namespace zendry
