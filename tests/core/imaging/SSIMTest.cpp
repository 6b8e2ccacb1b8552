/*
 * Pins down the SSIM score of two equally large RGBA rasters: mean similarity, low-frequency error
 * and the worst regions. score() pools over windows and scores() gives one result per window;
 * without a list of windows they cover the tiles that frameTiles() cuts from the frame. The
 * comparison needs 11 x 11 pixels at a time, so a w x h region has (w - 10) × (h - 10) positions,
 * and tiling, pooling and the smallest usable size follow from that. Unusable input gives no score
 * rather than an exception.
 */
#include "core/imaging/SSIM.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "QualityFixtures.hpp"
#include "base/ZendryError.hpp"

namespace zendry {
namespace {

using qualitytest::Raster;
using ssim::Window;

TEST(SSIMScore, IdenticalRastersScorePerfectly) {
    const Raster a = qualitytest::texturedRaster(300, 200);
    const auto s = ssim::score(a, a, 300, 200);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->mean, 1.0);
    EXPECT_DOUBLE_EQ(s->lowFrequencyError, 0.0);
    EXPECT_DOUBLE_EQ(s->worstRegions, 1.0);
}

TEST(SSIMScore, UniformOffsetShowsAsItsSquareInTheLowFrequencies) {
    Raster a = qualitytest::texturedRaster(64, 48);
    // Capping the colours at 240 leaves room for the offset: 240 + 7 = 247 fits in a byte, while
    // 255 + 7 would wrap to 6 and the shift would no longer be uniform. Every fourth byte is alpha
    // and stays as it is.
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) a[i] = uint8_t(std::min<int>(a[i], 240));
    Raster b = a;
    for (size_t i = 0; i < b.size(); ++i)
        if (i % 4 != 3) b[i] = uint8_t(b[i] + 7);
    const auto s = ssim::score(a, b, 64, 48);
    ASSERT_TRUE(s);
    // A constant shift of 7 survives averaging unchanged, so its square is 49 wherever it is
    // measured.
    EXPECT_NEAR(s->lowFrequencyError, 49.0, 1e-9);
    EXPECT_LT(s->mean, 1.0);
    EXPECT_LT(s->worstRegions, s->mean);
}

TEST(SSIMScore, IsSymmetricAndAlphaIsIgnored) {
    const Raster a = qualitytest::texturedRaster(120, 90, 1);
    Raster b = qualitytest::texturedRaster(120, 90, 2);
    const auto ab = ssim::score(a, b, 120, 90);
    const auto ba = ssim::score(b, a, 120, 90);
    ASSERT_TRUE(ab && ba);
    EXPECT_NEAR(ab->mean, ba->mean, 1e-12);
    EXPECT_NEAR(ab->lowFrequencyError, ba->lowFrequencyError, 1e-9);
    EXPECT_NEAR(ab->worstRegions, ba->worstRegions, 1e-12);
    // Bytes 3, 7, 11 and so on are alpha. The comparison below is exact, so alpha must not enter
    // the arithmetic at all.
    for (size_t i = 3; i < b.size(); i += 4) b[i] = uint8_t(i);
    EXPECT_EQ(ssim::score(a, b, 120, 90), ab);
}

TEST(SSIMScore, PoolingWeighsWindowsByTheirPositions) {
    const Raster a = qualitytest::texturedRaster(200, 100, 3);
    const Raster b = qualitytest::texturedRaster(200, 100, 4);
    const std::vector<Window> windows{{0, 0, 11, 11}, {20, 10, 150, 80}};
    const auto each = ssim::scores(a, b, 200, 100, windows);
    const auto pooled = ssim::score(a, b, 200, 100, windows);
    ASSERT_TRUE(each && pooled);
    ASSERT_EQ(each->size(), 2u);
    // The 11 x 11 window has a single position and the 150 x 80 one has 140 × 70 = 9800, so the
    // small window carries 1 part in 9801. A plain average would give it half the weight.
    const double positions[] = {1.0, 140.0 * 70.0};
    EXPECT_NEAR(pooled->mean, ((*each)[0].mean * positions[0] + (*each)[1].mean * positions[1]) /
                                  (positions[0] + positions[1]), 1e-12);
    // The whole frame's tiles score every position once, like a single window over it.
    EXPECT_NEAR(ssim::score(a, b, 200, 100)->mean, ssim::score(a, b, 200, 100, {{{0, 0, 200, 100}}})->mean, 1e-12);
}

TEST(SSIMScore, TiledFrameMatchesOneWindowAcrossTileSeams) {
    // 2100 pixels are more than one tile holds, so the tiled call crosses a seam. Positions
    // counted twice or left out there would move the result away from that of the single window.
    const Raster a = qualitytest::texturedRaster(2100, 40, 5);
    const Raster b = qualitytest::texturedRaster(2100, 40, 6);
    const auto tiled = ssim::score(a, b, 2100, 40);
    const auto whole = ssim::score(a, b, 2100, 40, {{{0, 0, 2100, 40}}});
    ASSERT_TRUE(tiled && whole);
    EXPECT_NEAR(tiled->mean, whole->mean, 1e-12);
    EXPECT_NEAR(tiled->lowFrequencyError, whole->lowFrequencyError, 1e-9);
    EXPECT_NEAR(tiled->worstRegions, whole->worstRegions, 1e-12);
}

TEST(SSIMScore, UnusableInputGivesNoScore) {
    const Raster a = qualitytest::texturedRaster(40, 30);
    // Four bytes are one RGBA pixel.
    const Raster shortRaster(a.begin(), a.end() - 4);
    // The negative sizes matter because -40 × -30 × 4 = 4800 is exactly the raster's length, so a
    // check of the product alone would accept them. The far edge of a window cannot be checked by
    // a plain sum either, as 1 + INT64_MAX overflows. In the last case the first window is usable,
    // yet one bad window leaves the whole call without a score.
    struct Case {
        const char* what;
        std::span<const uint8_t> reference;
        int64_t width, height;
        std::optional<std::vector<Window>> windows;
    } cases[] = {
        {"a window 10 wide", a, 40, 30, std::vector<Window>{{0, 0, 10, 20}}},
        {"a window 10 high", a, 40, 30, std::vector<Window>{{0, 0, 20, 10}}},
        {"a window past the right edge", a, 40, 30, std::vector<Window>{{30, 0, 11, 11}}},
        {"a window past the bottom", a, 40, 30, std::vector<Window>{{0, 20, 11, 11}}},
        {"a negative origin", a, 40, 30, std::vector<Window>{{-1, 0, 11, 11}}},
        {"a huge window whose end overflows", a, 40, 30, std::vector<Window>{{1, 0, INT64_MAX, 11}}},
        {"a raster one pixel short", shortRaster, 40, 30, std::nullopt},
        {"sizes that overflow 64 bits", a, INT64_MAX / 2, 4, std::nullopt},
        {"a negative width", a, -40, -30, std::nullopt},
        {"a frame tile lower than 11", a, 40, 30, std::vector<Window>{{0, 0, 40, 30}, {0, 0, 40, 5}}},
    };
    for (const auto& c : cases) {
        // score() gets the case's raster as its first argument and scores() as its second, so the
        // short raster is tried in both places.
        EXPECT_FALSE(ssim::score(c.reference, a, c.width, c.height, c.windows)) << c.what;
        EXPECT_FALSE(ssim::scores(a, c.reference, c.width, c.height, c.windows)) << c.what;
    }
    // No window is passed here; the frame's own height of 8 is below the 11 pixels needed.
    EXPECT_FALSE(ssim::score(a, a, 40, 8)) << "tiles of an 8-pixel frame";
}

TEST(SSIMScore, SmallestWindowAndEmptyFrame) {
    const Raster a = qualitytest::texturedRaster(11, 11, 7);
    const Raster b = qualitytest::texturedRaster(11, 11, 8);
    const auto one = ssim::scores(a, b, 11, 11);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_TRUE(std::isfinite((*one)[0].mean));

    // A frame without pixels is valid but has no positions to average, so there is a score whose
    // numbers are NaN. NaN does not equal itself, hence isnan.
    const auto empty = ssim::score({}, {}, 0, 7);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::isnan(empty->mean) && std::isnan(empty->lowFrequencyError) && std::isnan(empty->worstRegions));
}

// Neighbouring tiles overlap by 10 pixels so that each position belongs to just one of them. At
// width 2100 the first tile has 1029 - 10 = 1019 positions and the second 1081 - 10 = 1071,
// together 2090 = 2100 - 10. There the remainder widens the last tile, while at 2400 it is enough
// for a third one.
TEST(SSIMTiles, SpansOfTheWorkedFrames) {
    struct Case {
        int64_t width, height;
        std::vector<Window> tiles;
    } cases[] = {
        {2100, 900, {{0, 0, 1029, 900}, {1019, 0, 1081, 900}}},
        {2400, 11, {{0, 0, 1029, 11}, {1019, 0, 1034, 11}, {2043, 0, 357, 11}}},
        {1000, 1000, {{0, 0, 1000, 1000}}},
        {1000, 1300, {{0, 0, 1000, 1029}, {0, 1019, 1000, 281}}},
        {0, 500, {}},
        {500, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ssim::frameTiles(c.width, c.height), c.tiles) << c.width << "x" << c.height;
}

TEST(SSIMTiles, SampleWindowsOfLargeFramesOnly) {
    // Exactly 3072 x 3072 is still too small to be sampled, and one more column is enough. 1023 x
    // 20000 has more pixels but cannot hold a window 1024 wide.
    EXPECT_FALSE(ssim::sampleWindows(3072, 3072));
    EXPECT_FALSE(ssim::sampleWindows(1023, 20000));
    const auto nine = ssim::sampleWindows(3073, 3072);
    ASSERT_TRUE(nine);
    std::vector<Window> expected;
    // Three rows of three, left to right within a row. The last column would start at 3073 - 1024
    // = 2049, which rounds down to 2048.
    for (int64_t y : {0, 1024, 2048})
        for (int64_t x : {0, 1024, 2048}) expected.push_back({x, y, 1024, 1024});
    EXPECT_EQ(*nine, expected);

    // Positions round down to multiples of 16; equal ones are kept.
    const auto narrow = ssim::sampleWindows(1024, 9300);
    ASSERT_TRUE(narrow);
    ASSERT_EQ(narrow->size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ((*narrow)[i].x, 0);
    // Index 3 opens the middle row and index 8 ends the last one.
    EXPECT_EQ((*narrow)[3].y, 4128);  // (9300 − 1024) / 2 = 4138 → 4128
    EXPECT_EQ((*narrow)[8].y, 8272);  // 8276 → 8272
}

TEST(SSIMScore, JsonFormHasExactlyTheThreeFields) {
    // These values are exact in binary, so the text and the parsed score can be compared without a
    // tolerance. The keys come out in alphabetical order. A missing field throws, and so does a
    // number given as a string.
    const ssim::Score s{0.875, 1.5, 0.25};
    EXPECT_EQ(s.toJson(), R"({"lowFrequencyError":1.5,"mean":0.875,"worstRegions":0.25})");
    EXPECT_EQ(ssim::Score::fromJson(s.toJson()), s);
    EXPECT_THROW(ssim::Score::fromJson(R"({"mean":1,"worstRegions":1})"), ZendryError);
    EXPECT_THROW(ssim::Score::fromJson(R"({"mean":"1","lowFrequencyError":0,"worstRegions":1})"), ZendryError);
}

TEST(SSIMScore, FallingWebPQualitiesScoreLowerEachTime) {
    const qualitytest::TempFolder folder;
    const int64_t width = 160, height = 120;
    const Raster source = qualitytest::texturedRaster(width, height, 9);
    // PPM stores no alpha, which does not matter because the score ignores it.
    qualitytest::writePPM(folder / "source.ppm", source, width, height);
    double previous = 1.0;
    for (int quality : {95, 75, 50, 20, 5}) {
        const auto copy = qualitytest::webpRoundTrip(folder, folder / "source.ppm", quality);
        const auto s = ssim::score(source, copy.pixels, width, height);
        ASSERT_TRUE(s) << quality;
        // The first comparison is with 1.0, the score of identical rasters, so even quality 95 has
        // to show a loss. The list must stay in falling order for this to hold.
        EXPECT_LT(s->mean, previous) << "quality " << quality;
        previous = s->mean;
    }
    EXPECT_GT(previous, 0.0);
}

}  // namespace
}  // namespace zendry
