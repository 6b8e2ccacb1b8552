#include "worker/image/OutputValidation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry {
namespace {

using namespace testimages;

std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZendryError& e) {
        return e.what();
    }
    return "";
}

// A flat RGBA image and the reference raster of another flat colour of the same size.
std::optional<std::string> compareFlat(std::array<uint8_t, 4> encoded, std::array<uint8_t, 4> reference, bool isPNG,
                                       int w = 4, int h = 4) {
    Pixels a, b;
    for (int i = 0; i < w * h; ++i) {
        a.insert(a.end(), encoded.begin(), encoded.end());
        b.insert(b.end(), reference.begin(), reference.end());
    }
    const Bitmap enc = bitmapOf(w, h, 4, a, AlphaKind::straight);
    const Bitmap ref = bitmapOf(w, h, 4, b, AlphaKind::straight);
    return compareOutput(enc, referenceRaster(ref), isPNG);
}

TEST(OutputValidation, TransparencyLimitsDependOnThePngFlag) {
    const std::string changed = "Transparency changed beyond the allowed quality limit.";
    EXPECT_EQ(compareFlat({0, 0, 0, 255}, {0, 0, 0, 243}, true), std::nullopt);
    EXPECT_EQ(compareFlat({0, 0, 0, 255}, {0, 0, 0, 242}, true), changed);
    EXPECT_EQ(compareFlat({0, 0, 0, 255}, {0, 0, 0, 254}, false), std::nullopt);
    EXPECT_EQ(compareFlat({0, 0, 0, 255}, {0, 0, 0, 253}, false), changed);
    // One pixel is enough.
    Pixels a(4 * 4 * 4, 255), b(4 * 4 * 4, 255);
    b[4 * 9 + 3] = 242;
    EXPECT_EQ(compareOutput(bitmapOf(4, 4, 4, a, AlphaKind::straight), referenceRaster(bitmapOf(4, 4, 4, b, AlphaKind::straight)), true),
              changed);
}

TEST(OutputValidation, MeanColourDifferenceOfTwelveFails) {
    const std::string differs = "The compressed image differed too much from the original.";
    EXPECT_EQ(compareFlat({112, 112, 112, 255}, {100, 100, 100, 255}, false), differs);
    EXPECT_EQ(compareFlat({111, 112, 112, 255}, {100, 100, 100, 255}, false), std::nullopt);
    // Colours are compared premultiplied: under full transparency any colour is the same.
    EXPECT_EQ(compareFlat({255, 0, 0, 0}, {0, 255, 0, 0}, true), std::nullopt);
}

TEST(OutputValidation, MeasureStopsAtTheFirstPixelWhoseAlphaMoved) {
    // 10 000 pixels, each 6 levels apart in colour: the mean covers the pixels before the first alpha
    // beyond the limit (none: all of them), over the reference's count, wherever that pixel lies.
    constexpr size_t n = 10000;
    std::vector<uint8_t> reference(n * 4), encoded(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 7);
        const uint8_t c[4] = {v, static_cast<uint8_t>(v / 2), 200, 255};
        std::copy(c, c + 4, reference.begin() + i * 4);
        const uint8_t e[4] = {static_cast<uint8_t>(v >= 128 ? v - 1 : v + 1), static_cast<uint8_t>(v / 2 + 2), 197, 254};
        std::copy(e, e + 4, encoded.begin() + i * 4);
    }
    for (const size_t moved : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(9999), n}) {
        SCOPED_TRACE(moved);
        std::vector<uint8_t> copy = encoded;
        if (moved < n) copy[moved * 4 + 3] = 250;
        const ComparisonMeasure measure = measureComparison(copy, reference, 1);
        EXPECT_EQ(measure.transparencyChanged, moved < n);
        EXPECT_DOUBLE_EQ(measure.meanDifference, 6.0 * static_cast<double>(moved) / (3.0 * n));
    }
    // A shorter copy is measured over its pixels and still divided by the reference's.
    encoded.resize(n * 2);
    EXPECT_DOUBLE_EQ(measureComparison(encoded, reference, 1).meanDifference, 6.0 * (n / 2) / (3.0 * n));
}

TEST(OutputValidation, MeasureAddsEveryColourDifferenceExactly) {
    // Random rasters of every length around the grouping of pixels, with alpha moved within the limit: the
    // sum is the one a pixel-by-pixel walk gives.
    uint32_t state = 99;
    const auto next = [&state] { return static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24); };
    for (const size_t n : {size_t(1), size_t(3), size_t(4), size_t(5), size_t(4099), size_t(10001)}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> reference(n * 4), encoded(n * 4);
        uint64_t sum = 0;
        for (size_t i = 0; i < n * 4; ++i) {
            reference[i] = next();
            encoded[i] = i % 4 == 3 ? static_cast<uint8_t>(std::clamp(reference[i] + next() % 25 - 12, 0, 255)) : next();
            if (i % 4 != 3) sum += static_cast<uint64_t>(std::abs(int(encoded[i]) - int(reference[i])));
        }
        const ComparisonMeasure measure = measureComparison(encoded, reference, 12);
        EXPECT_FALSE(measure.transparencyChanged);
        EXPECT_DOUBLE_EQ(measure.meanDifference, static_cast<double>(sum) / (3.0 * static_cast<double>(n)));
        // One level more on the last pixel's alpha is beyond the limit, wherever the walk takes that pixel.
        encoded[n * 4 - 1] = static_cast<uint8_t>(reference[n * 4 - 1] > 127 ? reference[n * 4 - 1] - 13 : reference[n * 4 - 1] + 13);
        EXPECT_TRUE(measureComparison(encoded, reference, 12).transparencyChanged);
    }
}

TEST(OutputValidation, ValidationWantsOneImageOfTheTypeAndSize) {
    TempDir dir;
    const Pixels rgba = pattern(8, 6, 4);
    writeFile(dir / "out.webp", pngBytes(bitmapOf(8, 6, 4, rgba, AlphaKind::straight)));  // a PNG where WebP was expected
    writeFile(dir / "real.webp", webpBytes(8, 6, rgba));
    writeFile(dir / "anim.webp", animatedWebp(8, 6, 2));
    writeFile(dir / "junk.webp", {'n', 'o', 'p', 'e'});
    const std::string failed = "Output image validation failed.";
    EXPECT_EQ(thrown([&] { validateOutput(dir / "out.webp", "org.webmproject.webp", 8, 6); }), failed);
    EXPECT_EQ(thrown([&] { validateOutput(dir / "real.webp", "org.webmproject.webp", 6, 8); }), failed);
    EXPECT_EQ(thrown([&] { validateOutput(dir / "anim.webp", "org.webmproject.webp", 8, 6); }), refusals::animatedImage());
    EXPECT_EQ(thrown([&] { validateOutput(dir / "junk.webp", "org.webmproject.webp", 8, 6); }), refusals::unreadableImage());
    ValidatedOutput ok = validateOutput(dir / "real.webp", "org.webmproject.webp", 8, 6);
    EXPECT_EQ(ok.image.width, 8);
    EXPECT_EQ(ok.source.typeIdentifier(), "org.webmproject.webp");
}

TEST(OutputValidation, ACopyOfARememberedDecodeIsCheckedWithIt) {
    // The check of a copy of the remembered file's bytes takes its decode and raster (the marked raster
    // shows it was not drawn again), with the same refusals of type and size; other bytes are decoded.
    TempDir dir;
    const Pixels rgba = pattern(8, 6, 4);
    writeFile(dir / "source.webp", webpBytes(8, 6, rgba));
    writeFile(dir / "copy.webp", webpBytes(8, 6, rgba));
    writeFile(dir / "other.webp", webpBytes(8, 6, pattern(8, 6, 4, 7)));
    const ValidatedOutput decoded = validateOutput(dir / "source.webp", "org.webmproject.webp", 8, 6);
    const std::vector<uint8_t> marked(referenceRaster(decoded.image).size(), 42);
    std::shared_ptr<CheckedCopy> last;
    rememberDecoded(dir / "source.webp", decoded.image, &marked, last);
    const std::shared_ptr<CheckedCopy> checked = checkOutput(dir / "copy.webp", "org.webmproject.webp", 8, 6, last);
    EXPECT_EQ(checked->raster(), marked);
    ASSERT_EQ(checked->image().pixels.size(), decoded.image.pixels.size());
    EXPECT_EQ(0, std::memcmp(checked->image().pixels.data(), decoded.image.pixels.data(), decoded.image.pixels.size()));
    const std::string failed = "Output image validation failed.";
    EXPECT_EQ(thrown([&] { checkOutput(dir / "copy.webp", "public.png", 8, 6, last); }), failed);
    rememberDecoded(dir / "source.webp", decoded.image, &marked, last);
    EXPECT_EQ(thrown([&] { checkOutput(dir / "copy.webp", "org.webmproject.webp", 6, 8, last); }), failed);
    rememberDecoded(dir / "source.webp", decoded.image, &marked, last);
    EXPECT_NE(checkOutput(dir / "other.webp", "org.webmproject.webp", 8, 6, last)->raster(), marked);
}

TEST(OutputValidation, RendersAsSrgbOnlyWithinThreeLevels) {
    const ColourSpace untagged{ColourModel::rgb, std::nullopt, {}, std::nullopt};
    const ColourSpace srgb = ColourSpace::sRGB();
    const ColourSpace renamed{ColourModel::rgb, std::nullopt, srgbLikeProfile("Camera RGB"), std::nullopt};
    const ColourSpace p3{ColourModel::rgb, std::nullopt, displayP3Profile(), std::nullopt};
    // A gamma of 1.8 in place of the sRGB curve moves the dark test colours by more than 3 levels.
    const ColourSpace gamma{ColourModel::rgb, std::nullopt,
                            rgbProfile("Gamma 1.8", {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.8), std::nullopt};
    const ColourSpace broken{ColourModel::rgb, std::nullopt, {1, 2, 3, 4}, std::nullopt};
    EXPECT_TRUE(rendersAsSRGB(&untagged));
    EXPECT_TRUE(rendersAsSRGB(&srgb));
    EXPECT_TRUE(rendersAsSRGB(&renamed));
    EXPECT_FALSE(rendersAsSRGB(&p3));
    EXPECT_FALSE(rendersAsSRGB(&gamma));
    EXPECT_FALSE(rendersAsSRGB(&broken));
    EXPECT_FALSE(rendersAsSRGB(nullptr));
    const ColourSpace grey = ColourSpace::grey();
    EXPECT_FALSE(rendersAsSRGB(&grey));
}

TEST(OutputValidation, PreviewOfATurnedSourceStandsUpright) {
    TempDir dir;
    writeFile(dir / "turned.jpg", jpegBytes(40, 20, 3, pattern(40, 20, 3), jpegOriented(6)));
    writePreview(openImageSource(dir / "turned.jpg"), dir / "before.png", 10);
    platform::ImageSource preview = openImageSource(dir / "before.png");
    EXPECT_EQ(preview.typeIdentifier(), "public.png");
    EXPECT_EQ(preview.properties().pixelWidth, 5);
    EXPECT_EQ(preview.properties().pixelHeight, 10);
    // A preview that cannot be made is simply missing.
    writePreview(openImageSource(dir / "turned.jpg"), dir / "missing" / "after.png", 400);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing" / "after.png"));
}

TEST(OutputValidation, APreviewDrawnAheadIsTheOneDrawnWhenAsked) {
    // Upright by the copy's own orientation, either way; a second start changes nothing.
    TempDir dir;
    writeFile(dir / "turned.jpg", jpegBytes(40, 20, 3, pattern(40, 20, 3), jpegOriented(6)));
    std::shared_ptr<CheckedCopy> asked, ahead;
    const std::optional<std::vector<uint8_t>> expected =
        checkOutput(dir / "turned.jpg", "public.jpeg", 40, 20, asked)->preview(10);
    ASSERT_TRUE(expected);
    checkOutput(dir / "turned.jpg", "public.jpeg", 40, 20, ahead)->drawPreviewAhead(10);
    ahead->drawPreviewAhead(10);
    EXPECT_EQ(ahead->preview(10), expected);
    writeFile(dir / "after.png", *expected);
    EXPECT_EQ(openImageSource(dir / "after.png").properties().pixelWidth, 5);
}

}  // namespace
}  // namespace zendry
