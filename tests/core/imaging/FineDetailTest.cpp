/*
 * Checks how much of an image's fine contrast survives in a candidate, judged in tiles of 32 x 32
 * pixels. compare turns two RGBA rasters into two Measures, the original's contrast and the part
 * the candidate keeps, and isRetained reduces the pair to yes or no. The histograms of 4 x 4
 * blocks feed grainLevel, which raises the contrast a tile needs before it counts. Some tests draw
 * rasters to go through compare; others fill Measures by hand to reach exact limits, and append
 * joins Measures of strips.
 */
#include "core/imaging/FineDetail.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zendry::finedetail {
namespace {

struct Raster {
    int64_t width, height;
    std::vector<uint8_t> bytes;
    Raster(int64_t w, int64_t h, uint8_t grey = 0) : width(w), height(h), bytes(w * h * 4, grey) {
        // Alpha is the fourth byte of a pixel and is made opaque whatever the grey; set leaves it
        // alone.
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    }
    void set(int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
        // There is no bounds check, so x and y must lie inside the raster.
        uint8_t* p = &bytes[(y * width + x) * 4];
        p[0] = r, p[1] = g, p[2] = b;
    }
    template <class F>
    void fill(F colourAt) {
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                auto [r, g, b] = colourAt(x, y);
                set(x, y, r, g, b);
            }
    }
};

struct RGB {
    uint8_t r, g, b;
};

Comparison measure(const Raster& original, const Raster& candidate) {
    auto result = compare(original.bytes, candidate.bytes, original.width, original.height);
    // A refused comparison marks the test as failed but lets it go on with empty Measures.
    EXPECT_TRUE(result.has_value());
    return result.value_or(Comparison{});
}

Raster stripes(int64_t w, int64_t h) {
    Raster r(w, h);
    // Two black columns, then two white ones: x = 0, 1 black, 2, 3 white, 4 black again.
    r.fill([](int64_t x, int64_t) { return (x / 2) % 2 ? RGB{255, 255, 255} : RGB{0, 0, 0}; });
    return r;
}

std::array<int64_t, 256> histogram(std::initializer_list<std::pair<int, int64_t>> bins) {
    std::array<int64_t, 256> h{};
    // Bins must be 0 to 255; those not named stay zero, and a bin named twice keeps the last
    // count.
    for (auto [b, n] : bins) h[b] = n;
    return h;
}

}  // namespace

TEST(FineDetail, ColourEdgeWorkedExamples) {
    // Half black, half one colour: one edge between pixels 15 and 16, between block columns (or rows) 3
    // and 4; a horizontal edge gives the same sums through the vertical differences.
    struct Case {
        bool horizontal;
        RGB colour;
        int64_t luma, colourSum, lumaBin, colourBin;
    };
    // Luma is in thousandths: red is 255 * 299 = 76,245, counted once in each of 32 rows. A 4 x 4
    // block on the edge sums 4 * 76,245 = 304,980, and bins are 4000 wide, which gives bin 76. The
    // colour sum per block is 681,816, which gives bin 170.
    const Case cases[] = {
        // Red: Y 76,245; Cb -43,002 and Cr 127,452 once each is truncated towards zero.
        {false, {255, 0, 0}, 32 * 76'245, 8 * ((16 * 43'002 + 16 * 127'452) / 4), 76, 170},
        // Blue: Cb 127,424 and Cr -20,726.
        {false, {0, 0, 255}, 32 * 29'070, 8 * ((16 * 127'424 + 16 * 20'726) / 4), 4 * 29'070 / 4000, 148},
        {true, {255, 0, 0}, 32 * 76'245, 8 * ((16 * 43'002 + 16 * 127'452) / 4), 76, 170},
    };
    for (const auto& c : cases) {
        Raster r(32, 32);
        r.fill([&](int64_t x, int64_t y) { return (c.horizontal ? y : x) < 16 ? RGB{0, 0, 0} : c.colour; });
        const auto [before, kept] = measure(r, r);
        EXPECT_EQ(before.columns, 1);
        EXPECT_EQ(before.luma, std::vector<int64_t>{c.luma});
        EXPECT_EQ(before.colour, std::vector<int64_t>{c.colourSum});
        // A tile has 64 blocks; the edge runs along 8 of them, and the other 56 are flat.
        EXPECT_EQ(before.lumaBlocks, histogram({{0, 56}, {static_cast<int>(c.lumaBin), 8}}));
        EXPECT_EQ(before.colourBlocks, histogram({{0, 56}, {static_cast<int>(c.colourBin), 8}}));
        EXPECT_EQ(kept, before);
        EXPECT_TRUE(isRetained(before, kept));
    }
}

TEST(FineDetail, FlatAndInvertedCandidatesKeepNothing) {
    const Raster original = stripes(64, 64);
    Raster flat(64, 64, 128);
    Raster inverted = original;
    for (size_t i = 0; i < inverted.bytes.size(); ++i)
        if (i % 4 != 3) inverted.bytes[i] = 255 - inverted.bytes[i];

    for (const Raster* candidate : {&flat, &inverted}) {
        const auto [before, kept] = measure(original, *candidate);
        ASSERT_EQ(before.luma.size(), 4u);
        for (size_t t = 0; t < 4; ++t) {
            // Above the floor that isRetained applies; a weaker tile would be ignored, and the
            // final check could not come out false.
            EXPECT_GT(before.luma[t], 3'072'000);
            EXPECT_EQ(kept.luma[t], 0);
            EXPECT_EQ(kept.colour[t], 0);
        }
        EXPECT_FALSE(isRetained(before, kept));
    }
    // The inverted copy has as much contrast of its own, yet it keeps none of the original's.
    const auto own = measure(inverted, inverted);
    EXPECT_EQ(own.before.luma, measure(original, original).before.luma);
}

TEST(FineDetail, OnlyWholeTilesAreMeasured) {
    struct Case {
        int64_t width, height, columns;
    };
    // Columns follow from the width alone: 1000 / 32 gives 31 although no tile fits in 31 rows.
    // With no tile to judge, even a blank candidate passes.
    for (const auto& c : {Case{31, 1000, 0}, Case{1000, 31, 31}}) {
        const Raster r = stripes(c.width, c.height);
        const auto [before, kept] = measure(r, Raster(c.width, c.height));
        EXPECT_EQ(before.columns, c.columns);
        EXPECT_TRUE(before.luma.empty());
        EXPECT_TRUE(before.colour.empty());
        EXPECT_TRUE(isRetained(before, kept));
    }

    // 40 x 40: the black top-left tile meets white only at column 32 and row 32, which serve as the
    // neighbours of column 31 and row 31 although they lie outside every tile.
    Raster r(40, 40);
    r.fill([](int64_t x, int64_t y) { return x < 32 && y < 32 ? RGB{0, 0, 0} : RGB{255, 255, 255}; });
    const auto [before, kept] = measure(r, r);
    // 32 steps across the right side and 32 across the bottom, 255,000 each.
    EXPECT_EQ(before.luma, std::vector<int64_t>{64 * 255'000});
}

TEST(FineDetail, RejectsRastersOfTheWrongSize) {
    const Raster r(32, 32);
    std::vector<uint8_t> shortBytes(r.bytes.begin(), r.bytes.end() - 1);
    EXPECT_FALSE(compare(r.bytes, shortBytes, 32, 32));
    EXPECT_FALSE(compare(r.bytes, r.bytes, 32, 33));
    // -32 * -32 * 4 is 4096, just the number of bytes given, so checking the product alone would
    // accept it.
    EXPECT_FALSE(compare(r.bytes, r.bytes, -32, -32));
}

TEST(FineDetail, NoiseRaisesTheGrainLevelSoItDoesNotCount) {
    Raster noisy(96, 96);
    uint32_t state = 12345;
    noisy.fill([&](int64_t, int64_t) {
        state = state * 1664525u + 1013904223u;
        // The top two bits give greys from 126 to 129, and the fixed seed repeats the same noise
        // in every run.
        const auto v = static_cast<uint8_t>(126 + (state >> 30));
        return RGB{v, v, v};
    });
    const auto [before, kept] = measure(noisy, Raster(96, 96, 128));
    EXPECT_GT(grainLevel(before.lumaBlocks), 0);
    // The flat candidate keeps none of the noise, yet passes because the grain level lifts the bar
    // above it.
    EXPECT_TRUE(isRetained(before, kept));
}

TEST(FineDetail, GrainLevelIsTheFirstBinPastTheQuantile) {
    struct Case {
        std::array<int64_t, 256> bins;
        int64_t level;
    };
    // A bin is worth 256,000, so bin 8 gives 2,048,000; from bin 32 on the level is capped at
    // 8,192,000, as bin 200 shows.
    const Case cases[] = {
        {histogram({}), 0},
        {histogram({{0, 500}}), 0},
        {histogram({{32, 7}}), 8'192'000},
        {histogram({{200, 7}}), 8'192'000},
        {histogram({{4, 1}}), 1'024'000},
        // Threshold 10: a running sum of exactly 10 does not exceed it.
        {histogram({{0, 10}, {8, 90}}), 2'048'000},
        {histogram({{0, 11}, {8, 89}}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(grainLevel(c.bins), c.level);
}

TEST(FineDetail, RetentionDecisionOnOneTile) {
    struct Case {
        const char* what;
        Measure before, kept;
        bool retained;
    };
    // Grain 2,048,000 plus the floor 3,072,000 is 5,120,000, the contrast a tile needs to count.
    // This one does: 7,168,000 less the grain is 5,120,000, and 0.6 of that is 3,072,000, the
    // least the candidate must keep. The 5,000,000 of grainyLow falls short and is not judged.
    Measure grainy(1, {7'168'000}, {0});
    grainy.lumaBlocks = histogram({{8, 10}});  // grain 2,048,000
    Measure grainyLow = grainy;
    grainyLow.luma = {5'000'000};
    const Case cases[] = {
        {"keeps exactly 0.6", Measure(1, {10'000'000}, {0}), Measure(1, {6'000'000}, {0}), true},
        {"keeps just under 0.6", Measure(1, {10'000'000}, {0}), Measure(1, {5'999'999}, {0}), false},
        {"below the floor", Measure(1, {3'071'999}, {0}), Measure(1, {0}, {0}), true},
        {"at the floor", Measure(1, {3'072'000}, {0}), Measure(1, {0}, {0}), false},
        {"judged on colour", Measure(1, {1'000'000}, {5'000'000}), Measure(1, {1'000'000}, {2'000'000}), false},
        {"colour kept", Measure(1, {1'000'000}, {5'000'000}), Measure(1, {0}, {3'000'000}), true},
        {"grain plus floor counts", grainy, Measure(1, {3'071'999}, {0}), false},
        {"grain plus floor kept", grainy, Measure(1, {3'072'000}, {0}), true},
        {"under grain plus floor", grainyLow, Measure(1, {0}, {0}), true},
        {"columns differ", Measure(1, {0}, {0}), Measure(2, {0}, {0}), false},
        {"tile counts differ", Measure(1, {0}, {0}), Measure(1, {0, 0}, {0, 0}), false},
        {"no tiles", Measure(0, {}, {}), Measure(0, {}, {}), true},
        {"second tile fails", Measure(2, {0, 9'000'000}, {0, 0}), Measure(2, {0, 0}, {0, 0}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isRetained(c.before, c.kept), c.retained) << c.what;
}

TEST(FineDetail, AppendJoinsStrips) {
    Measure page(2, {1, 2}, {3, 4});
    page.lumaBlocks[0] = 5;
    Measure strip(2, {10, 20}, {30, 40});
    strip.lumaBlocks[0] = 1;
    strip.colourBlocks[9] = 2;
    // Tile sums are added at the end in order, while the histograms are summed bin by bin.
    page.append(strip);
    EXPECT_EQ(page.columns, 2);
    EXPECT_EQ(page.luma, (std::vector<int64_t>{1, 2, 10, 20}));
    EXPECT_EQ(page.colour, (std::vector<int64_t>{3, 4, 30, 40}));
    EXPECT_EQ(page.lumaBlocks, histogram({{0, 6}}));
    EXPECT_EQ(page.colourBlocks, histogram({{9, 2}}));

    // A strip too low for a tile has a column count but no sums. Its 7 columns must not replace or
    // clash with the page's 2, yet its blocks still enter the histogram.
    Measure empty(7, {}, {});
    empty.colourBlocks[1] = 3;
    const Measure tiles = page;
    page.append(empty);
    EXPECT_EQ(page.luma, tiles.luma);
    EXPECT_EQ(page.colour, tiles.colour);
    EXPECT_EQ(page.columns, 2);
    EXPECT_EQ(page.colourBlocks, histogram({{1, 3}, {9, 2}}));
}

}  // namespace zendry::finedetail
