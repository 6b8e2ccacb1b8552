/*
 * Tests how a palette is chosen, from sampling pixels and counting exact colours to picking a
 * target size, splitting boxes and running quantize as a whole. The single stages get small
 * hand-built records in which only the parts that stage uses are filled, and the quantize tests
 * get complete images. Many checks compare exact values, so tie-breaking, rounding and entry order
 * are part of what is fixed here. Quantize's exact flag tells whether each colour kept its own
 * entry or the approximate path was taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "palette/PaletteSearch.hpp"

namespace zendry::palette {
namespace {

// Starts as opaque white. set takes a pixel's position in raster order, not x and y. The view
// points into rgba, so it holds only while the Image lives and its vector keeps its size.
struct Image {
  int width;
  int height;
  std::vector<uint8_t> rgba;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 255) {}
  void set(int64_t i, Rgba c) { std::copy(c.begin(), c.end(), rgba.begin() + i * 4); }
  RgbaImage view() const { return {width, height, rgba.data()}; }
};

// Red alone tells the numbers 0 to 255 apart, and the blue product wraps at 256: 37 becomes {37,
// 0, 3, 255}.
Rgba distinct(int i) { return {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>((i >> 8) * 40), static_cast<uint8_t>(i * 7), 255}; }

// The function keeps no state and adds the constant itself, so inputs of 0, 1 and 2 times the
// constant give the first three outputs of the generator seeded with 0.
TEST(Sampling, SplitMix64GivesTheReferenceSequence) {
  EXPECT_EQ(splitMix64(0), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(splitMix64(0x9E3779B97F4A7C15ull), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(splitMix64(2 * 0x9E3779B97F4A7C15ull), 0x06C45D188009454Full);
}

// Pixels are cut into runs of stride pixels and one is taken from each. For 1,000,001 pixels a
// stride of 1 would exceed the million, so it becomes 2 and the count is 500,001.
TEST(Sampling, TakesAtMostAMillionPixelsOnePerRun) {
  const SamplePlan whole = SamplePlan::forPixels(1'000'000);
  EXPECT_EQ(whole.stride, 1);
  EXPECT_EQ(whole.count, 1'000'000);
  EXPECT_EQ(whole.pixel(123'456, 1'000'000), 123'456);

  const int64_t pixels = 1'000'001;
  const SamplePlan halved = SamplePlan::forPixels(pixels);
  EXPECT_EQ(halved.stride, 2);
  EXPECT_EQ(halved.count, 500'001);
  // The last run starts at pixel 1,000,000, the final one, and so is one pixel long. The pick must
  // use this length, since an offset of 1 would fall outside the image.
  EXPECT_EQ(halved.length(500'000, pixels), 1);
  EXPECT_EQ(halved.pixel(500'000, pixels), 1'000'000);
  for (int64_t i = 0; i < 1000; ++i) {
    // The hash of the run's number chooses the pixel within it, so the sample varies from run to
    // run but is the same on each call.
    EXPECT_EQ(halved.pixel(i, pixels), 2 * i + static_cast<int64_t>(splitMix64(static_cast<uint64_t>(i)) % 2));
  }
  const SamplePlan ceiling = SamplePlan::forPixels(40'000'000);
  EXPECT_EQ(ceiling.stride, 40);
  EXPECT_EQ(ceiling.count, 1'000'000);
}

TEST(ExactPalette, KeepsUpToTheRequestInFirstAppearanceOrder) {
  Image image(32, 16);
  // 37 shares no factor with 256, so the first 256 pixels show each colour once, in the order 0,
  // 37, 74 and so on, and the second 256 repeat them.
  for (int i = 0; i < 512; ++i) image.set(i, distinct((i * 37) % 256));
  std::vector<uint8_t> indices(512);
  Palette palette{};
  const auto k = exactPalette(image.view(), indices, 256, palette);
  ASSERT_EQ(k, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[static_cast<size_t>(i)], distinct((i * 37) % 256));
  for (int i = 0; i < 512; ++i) EXPECT_EQ(palette[indices[static_cast<size_t>(i)]], distinct((i * 37) % 256));

  image.set(511, {1, 2, 3, 4});  // the 257th colour
  EXPECT_EQ(exactPalette(image.view(), indices, 256, palette), std::nullopt);
  // The same image now takes the approximate path, which may use fewer entries than asked but must
  // not leave an index at or past the count.
  const Quantized q = quantize(image.view(), indices, 256, palette, false, 7);
  EXPECT_FALSE(q.exact);
  EXPECT_GE(q.count, 1);
  EXPECT_LE(q.count, 256);
  EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [&](uint8_t i) { return i < q.count; }));
}

TEST(ExactPalette, AFullyTransparentImageIsOneEntry) {
  Image image(9, 9);
  std::fill(image.rgba.begin(), image.rgba.end(), 0);
  // The indices start at 7 so that the zeros checked below must have been written by quantize.
  std::vector<uint8_t> indices(81, 7);
  Palette palette{};
  const Quantized q = quantize(image.view(), indices, 256, palette, true, 7);
  EXPECT_TRUE(q.exact);
  EXPECT_EQ(q.count, 1);
  EXPECT_EQ(palette[0], (Rgba{0, 0, 0, 0}));
  EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](uint8_t i) { return i == 0; }));
}

// Sets only the count and a unique key, which is the record's position; fields and weights keep
// their defaults.
ColourRecords recordsWithCounts(const std::vector<uint32_t>& counts) {
  ColourRecords records(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    records[i].pixelCount = counts[i];
    records[i].key = static_cast<uint32_t>(i);
  }
  return records;
}

// The top 64 counts are compared with the given pixel total in whole numbers, and equality is
// enough: 19,200 against 19,200 covers. With 6,401 pixels the right side is 19,203 and the request
// stands. The transparent entry reduces 256 to 255 but leaves the lower target of 64 as it is.
TEST(PaletteTarget, DropsTo64WhenTheTop64ColoursCoverThreeFifths) {
  // 64 colours of 60 pixels (3,840) and 2,560 single pixels: 3,840 × 5 = 3 × 6,400.
  std::vector<uint32_t> counts(64, 60);
  counts.resize(64 + 2560, 1);
  std::rotate(counts.begin(), counts.begin() + 64, counts.end());  // frequent colours are not first
  const ColourRecords covered = recordsWithCounts(counts);
  EXPECT_EQ(paletteTarget(covered, 256, false, 6400), 64);
  EXPECT_EQ(paletteTarget(covered, 256, true, 6400), 64);
  EXPECT_EQ(paletteTarget(covered, 256, false, 6401), 256);
  EXPECT_EQ(paletteTarget(covered, 256, true, 6401), 255) << "one entry is kept for the transparent colour";
  EXPECT_EQ(paletteTarget(covered, 65, false, 6400), 64);
  EXPECT_EQ(paletteTarget(covered, 48, false, 6400), 48) << "small requests keep their own target";
}

// Records built field by field: only the fields, box weight and key matter to the box split.
ColourRecord record(std::array<double, 7> fields, uint32_t key, double weight = 1) {
  ColourRecord r;
  r.fields = fields;
  r.key = key;
  r.boxWeight = weight;
  return r;
}

// A cut on red leaves green averaged at 5 in both halves; a cut on green would give {5, 0} and {5,
// 10} instead. The checks also fix the order: the lower half comes first.
TEST(SeedPalette, EqualScoresGoToTheEarlierAxis) {
  // Splitting on red or on green scores the same; red, the earlier axis, wins.
  const ColourRecords records = {record({0, 0, 0, 0, 0, 0, 0}, 1), record({0, 10, 0, 0, 0, 0, 0}, 2),
                                 record({10, 0, 0, 0, 0, 0, 0}, 3), record({10, 10, 0, 0, 0, 0, 0}, 4)};
  Palette palette{};
  ASSERT_EQ(seedPalette(records, 2, 6, palette), 2);
  EXPECT_EQ(palette[0], (Rgba{0, 5, 0, 255}));
  EXPECT_EQ(palette[1], (Rgba{10, 5, 0, 255}));
}

// Sorted, the reds are 0, 50, 50, 50, 200, so three entries need exactly the cuts after 0 and
// before 200. The multiset shows a repeated entry but leaves the order open.
TEST(SeedPalette, NeverSeparatesEqualValuesOnTheSplitAxis) {
  // Three records share red 50; the only cuts on red fall around them.
  const ColourRecords records = {record({50, 0, 0, 0, 0, 0, 0}, 1), record({0, 0, 0, 0, 0, 0, 0}, 2),
                                 record({50, 0, 0, 0, 0, 0, 0}, 3), record({50, 0, 0, 0, 0, 0, 0}, 4),
                                 record({200, 0, 0, 0, 0, 0, 0}, 5)};
  Palette palette{};
  ASSERT_EQ(seedPalette(records, 3, 6, palette), 3);
  std::multiset<int> reds;
  for (int i = 0; i < 3; ++i) reds.insert(palette[static_cast<size_t>(i)][0]);
  EXPECT_EQ(reds, (std::multiset<int>{0, 50, 200}));

  // Records alike on every axis are never split: fewer entries than asked.
  const ColourRecords alike = {record({9, 9, 9, 9, 9, 9, 1020}, 1), record({9, 9, 9, 9, 9, 9, 1020}, 2),
                               record({30, 9, 9, 9, 9, 9, 1020}, 3)};
  EXPECT_EQ(seedPalette(alike, 3, 7, palette), 2);
}

// Rounding halves upward would give 1 and 3 where 0 and 2 are expected. Alpha is stored four times
// over, so the mean of 4 and 8 is divided by 4 before rounding.
TEST(SeedPalette, RoundsWeightedMeansHalvesToEven) {
  Palette palette{};
  ASSERT_EQ(seedPalette({record({0, 2, 1, 0, 0, 0, 4}, 1), record({1, 3, 2, 0, 0, 0, 8}, 2)}, 1, 7, palette), 1);
  EXPECT_EQ(palette[0], (Rgba{0, 2, 2, 2})) << "0.5 → 0, 2.5 → 2, 1.5 → 2, alpha (1 + 2) / 2 → 2";
  // With weights 3 and 1 the mean red is (0 × 3 + 4 × 1) / 4 = 1; a plain mean would be 2. Six
  // axes leave alpha out, so the 0 in that field is ignored.
  ASSERT_EQ(seedPalette({record({0, 0, 0, 0, 0, 0, 0}, 1, 3), record({4, 0, 0, 0, 0, 0, 0}, 2, 1)}, 1, 6, palette), 1);
  EXPECT_EQ(palette[0][0], 1) << "weighted by the box weight";
  EXPECT_EQ(palette[0][3], 255) << "opaque images keep alpha 255";
}

TEST(Quantize, FollowsTheFrequentColoursWhenTheyCoverMostOfTheImage) {
  // 64 colours cover 6,000 of 10,000 pixels; 4,000 others are all different.
  Image image(100, 100);
  // 6,000 of 10,000 is exactly three fifths, the least share that lowers the target, so at most 64
  // entries come back although 256 are asked for.
  for (int i = 0; i < 10000; ++i) {
    if (i < 6000) image.set(i, {static_cast<uint8_t>((i % 64) * 4), 128, static_cast<uint8_t>(255 - (i % 64) * 4), 255});
    else image.set(i, {static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i / 256) * 6), static_cast<uint8_t>(i % 97), 255});
  }
  std::vector<uint8_t> indices(10000);
  Palette palette{};
  const Quantized q = quantize(image.view(), indices, 256, palette, false, 6);
  EXPECT_FALSE(q.exact);
  EXPECT_LE(q.count, 64);
}

TEST(Quantize, KeepsTheSampledColoursWhenThereAreFewerThanTheTarget) {
  // 1,000 × 1,001 pixels: one sampled pixel in each pair. 201 colours fill the pairs evenly (so no 64
  // of them cover three fifths), and 57 more sit only where no sample falls: 258 colours, 201 sampled.
  const int64_t pixels = 1000 * 1001;
  const SamplePlan plan = SamplePlan::forPixels(pixels);
  ASSERT_EQ(plan.stride, 2);
  Image image(1000, 1001);
  std::set<Rgba> sampled;
  auto colour = [](int c, uint8_t blue) { return Rgba{static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), blue, 255}; };
  // Both pixels of a pair get the same colour, so it is sampled whichever of the two is picked.
  for (int64_t i = 0; i < pixels; ++i) {
    const Rgba c = colour(static_cast<int>((i / 2) % 201), 9);
    image.set(i, c);
    sampled.insert(c);
  }
  for (int extra = 0; extra < 57; ++extra) {
    const int64_t pair = 1000 + extra * 1500;
    const int64_t picked = plan.pixel(pair, pixels);
    // Puts the extra colour on the pixel of the pair that the plan does not pick. The sample never
    // sees it, yet it counts towards the 258 colours that rule out an exact palette.
    image.set(picked == 2 * pair ? 2 * pair + 1 : 2 * pair, colour(extra, 200));
  }
  std::vector<uint8_t> indices(static_cast<size_t>(pixels));
  Palette palette{};
  const Quantized q = quantize(image.view(), indices, 256, palette, false, 6);
  EXPECT_FALSE(q.exact);
  ASSERT_EQ(q.count, 201);
  const std::set<Rgba> entries(palette.begin(), palette.begin() + q.count);
  EXPECT_EQ(entries, sampled);
}

TEST(Quantize, IsTheSameEveryTime) {
  Image image(300, 200);
  for (int64_t i = 0; i < 60000; ++i) {
    // Neighbours share red and green in runs of seven while blue changes with each pixel, which
    // gives far more than 100 colours.
    const uint64_t z = splitMix64(static_cast<uint64_t>(i / 7));
    image.set(i, {static_cast<uint8_t>(z), static_cast<uint8_t>(z >> 8), static_cast<uint8_t>(i % 200), 255});
    if (i % 5 == 0) image.set(i, {0, 0, 0, 0});
  }
  std::vector<uint8_t> first(60000), second(60000);
  Palette a{}, b{};
  const Quantized qa = quantize(image.view(), first, 100, a, true, 7);
  const Quantized qb = quantize(image.view(), second, 100, b, true, 7);
  EXPECT_EQ(qa.count, qb.count);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a[static_cast<size_t>(qa.count - 1)], (Rgba{0, 0, 0, 0})) << "the transparent entry comes last";
  // Each fifth pixel was made fully transparent, and all of them must point at that last entry.
  for (int64_t i = 0; i < 60000; i += 5) EXPECT_EQ(first[static_cast<size_t>(i)], qa.count - 1);
}

}  // namespace
}  // namespace zendry::palette
