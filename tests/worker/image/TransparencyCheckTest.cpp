/*
 * Checks that two images count as equally transparent only if their alpha agrees pixel by pixel at
 * 8 bits, with a missing alpha channel or skipped padding read as fully opaque. Tiny bitmaps with
 * chosen alpha values go through checkTransparency and hasTransparency, and alphaPlane is examined
 * directly for the values it extracts. A decoded PNG then goes through checkOutput, and the
 * variant that also draws the comparison raster must give the same verdicts as the plain check.
 */
#include "worker/image/TransparencyCheck.hpp"

#include <gtest/gtest.h>

#include "platform/image/TestImageWriters.hpp"

namespace zendry {
namespace {

using namespace testimages;

// Builds one row with one pixel per alpha value. The colour is the same in each pixel, so two such
// images of equal length differ in alpha alone.
Bitmap withAlpha(std::vector<uint8_t> alphas) {
    Pixels px;
    for (uint8_t a : alphas) px.insert(px.end(), {10, 20, 30, a});
    return bitmapOf(static_cast<int>(alphas.size()), 1, 4, px, AlphaKind::straight);
}

TEST(TransparencyCheck, SameTransparencyOnlyWhenNoAlphaValueMoves) {
    const Bitmap opaque = bitmapOf(3, 1, 3, Pixels(9, 50), AlphaKind::none);
    // The padding bytes are zero on purpose: if they were taken for alpha, the image would look
    // fully transparent and the row that uses it would fail.
    const Bitmap padded = bitmapOf(3, 1, 4, Pixels(12, 0), AlphaKind::skipped);  // padding is not alpha
    struct Row {
        const char* name;
        // Rows point at the sources instead of holding them, so the four bitmaps must outlive the
        // table.
        const Bitmap* source;
        Bitmap output;
        bool same;
    };
    const Bitmap fullAlpha = withAlpha({255, 255, 255});
    const Bitmap someAlpha = withAlpha({255, 100, 0});
    Row rows[] = {
        {"no alpha on either side", &opaque, bitmapOf(3, 1, 3, Pixels(9, 0), AlphaKind::none), true},
        {"opaque alpha dropped", &fullAlpha, bitmapOf(3, 1, 3, Pixels(9, 0), AlphaKind::none), true},
        {"opaque alpha added", &opaque, withAlpha({255, 255, 255}), true},
        {"padding against opaque alpha", &padded, withAlpha({255, 255, 255}), true},
        {"identical planes", &someAlpha, withAlpha({255, 100, 0}), true},
        {"one value moved by 1", &someAlpha, withAlpha({255, 101, 0}), false},
        {"one pixel of 254 added", &opaque, withAlpha({255, 254, 255}), false},
        {"alpha dropped from a see-through source", &someAlpha, bitmapOf(3, 1, 3, Pixels(9, 0), AlphaKind::none), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checkTransparency(*row.source, row.output), row.same);
    }
}

// A 16-bit RGBA image of one row with the given alpha samples.
Bitmap deepWithAlpha(std::vector<uint16_t> alphas) {
    Bitmap b = Bitmap::make(static_cast<int>(alphas.size()), 1, 4, 16, AlphaKind::straight, ColourSpace::sRGB());
    // A pixel takes 8 bytes and its alpha starts at byte 6, so pixel 1 has its alpha at byte 14.
    // The offset leaves out any row stride, which is fine for a single row. The colours are not
    // set here.
    for (size_t x = 0; x < alphas.size(); ++x) std::memcpy(b.pixels.data() + x * 8 + 6, &alphas[x], 2);
    return b;
}

TEST(TransparencyCheck, DepthsCompareByTheirEightBitAlpha) {
    // Alpha is compared as the 8-bit plane would hold it, on the last row as on the first.
    const Bitmap twoRows = bitmapOf(2, 2, 4, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 9}, AlphaKind::straight);
    const Bitmap twoRowsOpaque = bitmapOf(2, 2, 4, Pixels(16, 255), AlphaKind::straight);
    // 8-bit values widen to 16 bits by a factor of 257: 255 × 257 = 65535 and 128 × 257 = 32896,
    // so both pairs match exactly.
    EXPECT_TRUE(checkTransparency(deepWithAlpha({65535, 32896}), withAlpha({255, 128})));
    EXPECT_FALSE(checkTransparency(deepWithAlpha({65535, 65535}), withAlpha({255, 254})));
    // The two images differ in alpha only at the very last pixel, 9 against 255, so a loop that
    // stops a row early would miss it.
    EXPECT_FALSE(checkTransparency(twoRows, twoRowsOpaque));
    EXPECT_TRUE(hasTransparency(twoRows));
    EXPECT_FALSE(hasTransparency(twoRowsOpaque));
    // 65000 / 257 is about 252.9, which stays below 255 whether it is rounded or cut.
    EXPECT_TRUE(hasTransparency(deepWithAlpha({65535, 65000})));
    EXPECT_FALSE(hasTransparency(deepWithAlpha({65535, 65535})));
    EXPECT_FALSE(hasTransparency(bitmapOf(2, 1, 4, Pixels(8, 0), AlphaKind::skipped)));
}

TEST(TransparencyCheck, ACheckedCopyIsJudgedWhileItsRasterIsDrawn) {
    // A real decoded copy: the verdict is checkTransparency's, and the copy's comparison raster is drawn too.
    TempDir dir;
    Pixels rgba = pattern(64, 48, 4);
    writeFile(dir / "copy.png", pngBytes(bitmapOf(64, 48, 4, rgba, AlphaKind::straight)));
    std::shared_ptr<CheckedCopy> last;
    const std::shared_ptr<CheckedCopy> copy = checkOutput(dir / "copy.png", "public.png", 64, 48, last);
    const Bitmap same = bitmapOf(64, 48, 4, rgba, AlphaKind::straight);
    // Byte 4 × 64 × 47 + 3 = 12035 is the alpha of the first pixel in the last row. Flipping its
    // lowest bit moves it by 1, the smallest change the check must notice.
    rgba[4 * 64 * 47 + 3] ^= 1;
    const Bitmap moved = bitmapOf(64, 48, 4, rgba, AlphaKind::straight);
    const Bitmap opaque = bitmapOf(64, 48, 3, Pixels(64 * 48 * 3, 9), AlphaKind::none);
    for (const Bitmap* source : {&same, &moved, &opaque}) EXPECT_EQ(checkTransparencyDrawingRaster(*source, *copy),
                                                                     checkTransparency(*source, copy->image()));
    // Agreement between the two functions would also hold if both were wrong in the same way, so
    // one verdict is fixed here.
    EXPECT_TRUE(checkTransparencyDrawingRaster(same, *copy));
    // The raster depends on the copy alone, so it must be right after several calls with different
    // sources.
    EXPECT_EQ(copy->raster(), referenceRaster(copy->image()));
}

TEST(TransparencyCheck, PlanesOfAlphaOnlyAndDeepImages) {
    Bitmap mask = Bitmap::make(2, 2, 1, 8, AlphaKind::alphaOnly, std::nullopt);
    // Only the last of the four samples is set, which shows that the plane covers both rows and
    // keeps their order.
    mask.pixels.data()[3] = 77;
    std::optional<MappedPixels> plane = alphaPlane(mask);
    ASSERT_TRUE(plane);
    EXPECT_EQ(std::vector<uint8_t>(plane->data(), plane->data() + 4), (std::vector<uint8_t>{0, 0, 0, 77}));
    Bitmap deep = Bitmap::make(1, 1, 2, 16, AlphaKind::straight, ColourSpace::grey());
    // The grey sample comes first and would give about 4 at 8 bits, so a result of 255 proves that
    // the second sample, alpha, was read.
    const uint16_t samples[2] = {1000, 65535};
    std::memcpy(deep.pixels.data(), samples, 4);
    EXPECT_EQ(alphaPlane(deep)->data()[0], 255);
    // An image without alpha gives no plane at all, not a plane filled with 255.
    EXPECT_FALSE(alphaPlane(bitmapOf(1, 1, 3, Pixels(3, 0), AlphaKind::none)));
}

}  // namespace
}  // namespace zendry
