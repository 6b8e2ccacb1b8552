/*
 * Checks the colour feature conversion and the nearest-entry search of the k-d tree. Palettes are
 * turned into a tree by `rebuild`, and the answers of `nearest` are held against a plain scan over
 * the same stored features, with and without a starting guess. Small fixed palettes then pin down
 * what random ones would seldom isolate: alpha on six or seven axes, single and empty trees, and
 * the node order when all entries are equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "palette/ColourFeatures.hpp"
#include "palette/KdTree.hpp"
#include "palette/PaletteSearch.hpp"

namespace zendry::palette {
namespace {

// The nearest entry by definition: the smallest distance, ties to the lower index.
int bruteForceNearest(const KdTree& tree, const float* q, int k) {
  int best = 0;
  float bestDistance = std::numeric_limits<float>::infinity();
  for (int i = 0; i < k; ++i) {
    // Distances use the tree's own stored features and axis count, so a mismatch points at the
    // search and not at a second conversion of the palette.
    const float d = featureDistance(q, tree.entryFeatures(i).data(), tree.axes());
    // Strictly less keeps the earlier index on a tie; `<=` would return the last of several equal
    // entries.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

TEST(ColourFeatures, BlackAndWhiteSitAtTheEndsOfLightness) {
  const auto black = labDouble({0, 0, 0, 255});
  EXPECT_EQ(black[0], 0.0);
  EXPECT_EQ(black[1], 0.0);
  EXPECT_EQ(black[2], 0.0);
  // Alpha 7 must leave lightness at 255: the colour is not weighted by its opacity.
  const auto white = labDouble({255, 255, 255, 7});
  EXPECT_NEAR(white[0], 255.0, 0.01);
  EXPECT_NEAR(white[1], 0.0, 0.01);
  EXPECT_NEAR(white[2], 0.0, 0.01);
  const Feature f = features(255, 255, 255, 40);
  EXPECT_NEAR(f[3], 255.0f, 0.05f);
  EXPECT_EQ(f[6], 40.0f);
  // Single and double precision agree closely.
  const auto red = labDouble({255, 0, 0, 255});
  const Feature fr = features(255, 0, 0, 255);
  // The lab values sit at 3 to 5 of a feature, and alpha follows at 6.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fr[3 + i], red[static_cast<size_t>(i)], 0.01);
}

TEST(KdTree, FindsTheNearestEntryWithTiesToTheLowerIndex) {
  // A fixed start makes a failing palette come back on the next run of the same build.
  uint64_t state = 1;
  auto next = [&](uint32_t range) { return static_cast<uint32_t>(splitMix64(state++) % range); };
  for (int axes : {6, 7}) {
    for (int k : {1, 2, 3, 17, 64, 256}) {
      Palette palette{};
      for (int i = 0; i < k; ++i) {
        // Coarse values and repeated entries make exact ties common.
        if (i > 0 && next(4) == 0) {
          // The draw is below i, so it copies an entry already filled; the `i > 0` test also
          // avoids a remainder by 0.
          palette[static_cast<size_t>(i)] = palette[next(static_cast<uint32_t>(i))];
        } else {
          // Channels are 0, 85, 170 or 255, which gives 64 colours, or 192 with the three alphas,
          // so 256 entries must contain repeats.
          palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(next(4) * 85), static_cast<uint8_t>(next(4) * 85),
                                             static_cast<uint8_t>(next(4) * 85),
                                             axes == 7 ? static_cast<uint8_t>(next(3) * 127) : uint8_t{255}};
        }
      }
      KdTree tree(axes);
      tree.rebuild(palette, k);
      for (int n = 0; n < 400; ++n) {
        Feature q;
        if (n % 3 == 0) {
          q = tree.entryFeatures(static_cast<int>(next(static_cast<uint32_t>(k))));  // on an entry
        } else {
          q = features(static_cast<float>(next(256)), static_cast<float>(next(256)), static_cast<float>(next(256)),
                       static_cast<float>(next(256)));
        }
        const int expected = bruteForceNearest(tree, q.data(), k);
        ASSERT_EQ(tree.nearest(q.data()), expected) << "axes " << axes << " k " << k << " query " << n;
        ASSERT_EQ(tree.nearest(q.data(), static_cast<int>(next(static_cast<uint32_t>(k)))), expected)
            << "a starting guess must not change the answer";
        // A query just beside an entry, guessed from that entry: the short way round must agree.
        const int near = static_cast<int>(next(static_cast<uint32_t>(k)));
        const Rgba& e = palette[static_cast<size_t>(near)];
        // Red moves by up to 8.99 and blue by -0.25, so queries may be fractional or slightly
        // outside 0 to 255.
        const Feature beside = features(e[0] + 0.01f * static_cast<float>(next(900)), e[1] + 0.5f, e[2] - 0.25f, e[3]);
        // The scan decides here too, since `near` may repeat an entry of lower index, which must
        // win over the guess.
        ASSERT_EQ(tree.nearest(beside.data(), near), bruteForceNearest(tree, beside.data(), k)) << "k " << k;
      }
    }
  }
}

TEST(KdTree, IgnoresAlphaWhenOpaqueAndCountsItWhenTranslucent) {
  Palette palette{};
  palette[0] = {200, 10, 10, 255};
  palette[1] = {50, 50, 50, 0};
  palette[2] = {50, 50, 50, 255};
  const Feature query = features(50, 50, 50, 255);
  KdTree opaque(6);
  opaque.rebuild(palette, 3);
  EXPECT_EQ(opaque.nearest(query.data()), 1) << "entries differing only in alpha tie; the lower index wins";
  KdTree translucent(7);
  translucent.rebuild(palette, 3);
  // On seven axes entry 2 is at distance 0, while entry 1 is held off by its alpha of 0.
  EXPECT_EQ(translucent.nearest(query.data()), 2);
}

TEST(KdTree, OneEntryIsOneLeaf) {
  Palette palette{};
  palette[0] = {1, 2, 3, 255};
  KdTree tree(6);
  const int root = tree.rebuild(palette, 1);
  EXPECT_EQ(root, 0);
  EXPECT_EQ(tree.node(root).left, -1);
  EXPECT_EQ(tree.node(root).right, -1);
  const Feature far = features(255, 255, 255, 255);
  EXPECT_EQ(tree.nearest(far.data()), 0);
  KdTree empty(6);
  std::array<int, 1> none{};
  // An empty span yields -1, the same mark that stands for an absent child.
  EXPECT_EQ(empty.build(std::span<int>(none.data(), 0)), -1);
}

TEST(KdTree, EqualSpreadsGoToTheFirstAxisAndEqualValuesSortByIndex) {
  Palette palette{};
  palette[0] = {0, 0, 0, 255};
  palette[1] = {0, 0, 0, 255};
  palette[2] = {0, 0, 0, 255};
  KdTree tree(6);
  const int root = tree.rebuild(palette, 3);
  // Every spread is 0, so the first axis wins; sorted by index, entry 1 is the median.
  EXPECT_EQ(tree.node(root).axis, 0);
  EXPECT_EQ(tree.node(root).index, 1);
  // `left` and `right` are node numbers to pass to `node()`, whereas `index` names the palette
  // entry held there.
  EXPECT_EQ(tree.node(tree.node(root).left).index, 0);
  EXPECT_EQ(tree.node(tree.node(root).right).index, 2);
}

}  // namespace
}  // namespace zendry::palette
