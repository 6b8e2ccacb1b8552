/*
 * Tests what happens to a palette once it exists: entries are handed to colours it misses, its
 * error is measured, and pixels are mapped to it with dithering. Hand-made records, palettes and
 * pixels go straight into protectColors, paletteError and ditheredMapping, so that the expected
 * results can be worked out on paper; one test goes through quantize as a whole. The mapping tests
 * go through mapWith, which builds the search tree from the same palette and entry count that the
 * mapping then uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "palette/PaletteFinish.hpp"
#include "palette/PaletteSearch.hpp"

namespace zendry::palette {
namespace {

// Fills a record the way the tests need it for a real colour. The last field is four times alpha,
// so opaque gives 1020, and the key packs the bytes as RGBA from the top down: opaque red is
// 0xFF0000FF. Both weights equal the pixel count.
ColourRecord colourRecord(Rgba c, uint32_t pixels) {
  ColourRecord r;
  const auto lab = labDouble(c);
  r.fields = {double(c[0]), double(c[1]), double(c[2]), 2 * lab[0], 2 * lab[1], 2 * lab[2], 4.0 * c[3]};
  r.feature = features(c[0], c[1], c[2], c[3]);
  r.key = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
  r.pixelCount = pixels;
  r.boxWeight = r.clusterWeight = pixels;
  return r;
}

// Grays near each of the entries, and the given far-off colours (one pixel each).
ColourRecords graysAnd(const std::vector<Rgba>& far) {
  ColourRecords records;
  // Steps of 3 from 0 to 255 give 86 grays, 4,300 pixels in all, against which a far colour of one
  // pixel is negligible by count.
  for (int v = 0; v < 256; v += 3) records.push_back(colourRecord({uint8_t(v), uint8_t(v), uint8_t(v), 255}, 50));
  for (const Rgba& c : far) records.push_back(colourRecord(c, 1));
  return records;
}

// Spreads k grays evenly from 0 to 255 and leaves the remaining entries zero. k must be at least
// 2, because the step divides by k - 1. For k = 5 the entries are 0, 63, 127, 191 and 255.
Palette grayPalette(int k) {
  Palette p{};
  for (int i = 0; i < k; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (k - 1));
    p[static_cast<size_t>(i)] = {v, v, v, 255};
  }
  return p;
}

std::vector<uint8_t> noHints(size_t n) { return std::vector<uint8_t>(n, 0); }

// The red record would be a clear candidate for an entry, so an unchanged palette shows that the
// small k alone holds the function back. The palette has two grays in both rounds, since
// grayPalette cannot make one.
TEST(ColourProtection, LeavesPalettesOfOneOrTwoEntriesAlone) {
  const ColourRecords records = graysAnd({{255, 0, 0, 255}});
  for (int k : {1, 2}) {
    Palette palette = grayPalette(2);
    const Palette before = palette;
    protectColors(records, palette, k, 6, noHints(records.size()));
    EXPECT_EQ(palette, before) << k;
  }
}

// Three far colours compete but only two entries may change. The set catches the same colour being
// written twice, and the last check requires the exact far colours, not blends with the grays.
TEST(ColourProtection, TakesOverAtMostTwoDifferentEntries) {
  const std::vector<Rgba> far = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}};
  const ColourRecords records = graysAnd(far);
  Palette palette = grayPalette(12);
  const Palette before = palette;
  protectColors(records, palette, 12, 6, noHints(records.size()));
  int changed = 0;
  std::set<Rgba> taken;
  for (int i = 0; i < 12; ++i) {
    if (palette[static_cast<size_t>(i)] == before[static_cast<size_t>(i)]) continue;
    ++changed;
    taken.insert(palette[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(taken.size(), 2u);
  for (const Rgba& c : taken) EXPECT_NE(std::find(far.begin(), far.end(), c), far.end());
}

// Sixteen entries lie 17 apart, so no gray in the records is more than 8 levels from one: 9, for
// example, is 8 away from 17.
TEST(ColourProtection, DoesNothingWhenEveryColourIsNear) {
  const ColourRecords records = graysAnd({});
  Palette palette = grayPalette(16);
  const Palette before = palette;
  protectColors(records, palette, 16, 6, noHints(records.size()));
  EXPECT_EQ(palette, before);
}

TEST(ColourProtection, KeepsASmallSaturatedSpotExactly) {
  // A gray ramp with a 3 × 3 red spot: k-means alone gives the spot no entry of its own.
  const int w = 200, h = 100;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 255 / (w - 1));
      if (x >= 100 && x < 103 && y >= 50 && y < 53) {
        p[0] = 230;
        p[1] = 20;
        p[2] = 30;
      }
    }
  std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
  Palette palette{};
  const Quantized q = quantize({w, h, rgba.data()}, indices, 16, palette, false, 6);
  ASSERT_FALSE(q.exact);
  EXPECT_NE(std::find(palette.begin(), palette.begin() + q.count, Rgba{230, 20, 30, 255}), palette.begin() + q.count);
  // Row 50, column 101 lies inside the spot, so the pixel itself must use the protected entry;
  // having the colour in the palette is not enough.
  EXPECT_EQ(palette[indices[50 * w + 101]], (Rgba{230, 20, 30, 255}));
}

// The colour error is a mean weighted by alpha: weights 1, 128/255 and 0 with errors 0, 30 and
// anything give about 15.06 / 1.502 = 10.03. The largest alpha move is |128 - 116| = 12, and the
// mean alpha difference divides by all three pixels, the transparent one included, giving 4.
TEST(PaletteError, WeighsColourByAlphaAndReportsTheLargestAlphaMove) {
  Palette palette{};
  palette[0] = {100, 100, 100, 255};
  palette[1] = {130, 130, 130, 116};
  palette[2] = {9, 9, 9, 0};
  // An exact opaque pixel, a half-transparent one 30 off in every channel and 12 off in alpha, and a
  // fully transparent one whose colour does not count.
  const std::vector<uint8_t> rgba = {100, 100, 100, 255, 100, 100, 100, 128, 200, 50, 50, 0};
  const std::vector<uint8_t> indices = {0, 1, 2};
  const PaletteError e = paletteError({3, 1, rgba.data()}, indices, palette);
  const double half = 128 / 255.0;
  EXPECT_NEAR(e.meanError, half * 30 / (1 + half), 1e-12);
  EXPECT_EQ(e.alphaError, 12);
  EXPECT_NEAR(e.meanAlphaDifference, 12.0 / 3, 1e-12);

  // With no pixels the sum of weights is zero; the result must be 0 and not a division of zero by
  // zero.
  const PaletteError none = paletteError({0, 0, rgba.data()}, {}, palette);
  EXPECT_EQ(none.meanError, 0);
  EXPECT_EQ(none.alphaError, 0);
}

struct Mapped {
  std::vector<uint8_t> indices;
};

Mapped mapWith(const Palette& palette, int k, int axes, const std::vector<uint8_t>& rgba, int w, int h, int transparentIndex = 0) {
  KdTree tree(axes);
  tree.rebuild(palette, k);
  Mapped m{std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  ditheredMapping({w, h, rgba.data()}, palette, tree, transparentIndex, m.indices);
  return m;
}

// 191 is exactly entry 3 of the five grays, so there is no error to spread and every index must be
// 3.
TEST(DitheredMapping, MapsAFlatAreaOfAnEntryWithoutNoise) {
  const Palette palette = grayPalette(5);
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 30 * 20; ++i) rgba.insert(rgba.end(), {191, 191, 191, 255});
  const Mapped m = mapWith(palette, 5, 6, rgba, 30, 20);
  EXPECT_TRUE(std::all_of(m.indices.begin(), m.indices.end(), [](uint8_t i) { return i == 3; }));
}

// 104 is halfway between the two entries. Picking the nearest entry for each pixel alone would
// give one index everywhere, so finding both shows that error is carried on.
TEST(DitheredMapping, MixesNeighbouringEntriesForAColourBetweenThem) {
  Palette palette{};
  palette[0] = {96, 96, 96, 255};
  palette[1] = {112, 112, 112, 255};
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {104, 104, 104, 255});
  const Mapped m = mapWith(palette, 2, 6, rgba, 64, 64);
  const auto ones = std::count(m.indices.begin(), m.indices.end(), 1);
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 64 * 64);
}

TEST(DitheredMapping, SpreadsErrorOnlyRightwardAndDownward) {
  Palette palette{};
  palette[0] = {96, 96, 96, 255};
  palette[1] = {112, 112, 112, 255};
  palette[2] = {0, 0, 0, 0};
  const int w = 40, h = 30;
  std::vector<uint8_t> rgba;
  for (int i = 0; i < w * h; ++i) {
    // Values run from 98 to 110, between the two opaque entries, so nearly every pixel leaves some
    // error for its neighbours.
    const auto v = static_cast<uint8_t>(98 + (i * 7) % 13);
    rgba.insert(rgba.end(), {v, v, v, 255});
  }
  const Mapped base = mapWith(palette, 3, 7, rgba, w, h, 2);
  // Changing pixel (20, 15) must leave every pixel before it in raster order as it was.
  std::vector<uint8_t> changed = rgba;
  const size_t at = (15 * w + 20) * 4;
  // 111 lies outside the pattern's range, so the pixel is sure to change; it was 109.
  changed[at] = changed[at + 1] = changed[at + 2] = 111;
  const Mapped after = mapWith(palette, 3, 7, changed, w, h, 2);
  EXPECT_TRUE(std::equal(base.indices.begin(), base.indices.begin() + 15 * w + 20, after.indices.begin()));

  // Fully transparent pixels take the transparent index and pass no error on.
  std::vector<uint8_t> holes = rgba;
  for (int x = 0; x < w; ++x) std::fill_n(holes.begin() + (10 * w + x) * 4, 4, 0);
  const Mapped cut = mapWith(palette, 3, 7, holes, w, h, 2);
  for (int x = 0; x < w; ++x) EXPECT_EQ(cut.indices[static_cast<size_t>(10 * w + x)], 2);
  // Below a fully transparent row the mapping starts afresh, exactly as at the top of an image.
  std::vector<uint8_t> lower(holes.begin() + 11 * w * 4, holes.end());
  // Row 11 of the full image becomes row 0 here, so the comparison also fails if the mapping
  // depends on the absolute row number.
  const Mapped fresh = mapWith(palette, 3, 7, lower, w, h - 11, 2);
  EXPECT_TRUE(std::equal(fresh.indices.begin(), fresh.indices.end(), cut.indices.begin() + 11 * w));
}

}  // namespace
}  // namespace zendry::palette
