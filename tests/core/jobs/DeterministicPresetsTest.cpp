/*
 * Pins the fixed encoder argument lists and the PNG level rule, comparing values without starting
 * a tool. Most lists are written out in full; the AVIF variants are instead derived from the basic
 * AVIF list, so a change to that list carries over to what is expected of them.
 */
#include "core/jobs/DeterministicPresets.hpp"

#include <gtest/gtest.h>

namespace zendry {

namespace dp = deterministicpresets;
using List = std::vector<std::string>;

// Order counts as well as content, because an option and its value are separate neighbouring
// entries.
TEST(DeterministicPresets, ListsAreExact) {
    EXPECT_EQ(dp::jpegArguments(), (List{"--quiet", "-d", "1.4", "--chroma_subsampling=420"}));
    EXPECT_EQ(dp::webpLossyArguments(),
              (List{"-quiet", "-q", "80", "-m", "4", "-af", "-sharp_yuv", "-alpha_q", "90", "-metadata", "icc"}));
    EXPECT_EQ(dp::webpLossyAlphaArguments(),
              (List{"-quiet", "-q", "80", "-m", "4", "-af", "-sharp_yuv", "-alpha_q", "100", "-metadata", "icc"}));
    EXPECT_EQ(dp::webpLosslessArguments(),
              (List{"-quiet", "-lossless", "-exact", "-m", "4", "-alpha_q", "100", "-metadata", "icc"}));
    EXPECT_EQ(dp::avifArguments(), (List{"--no-overwrite", "-q", "68", "-s", "6", "-j", "4", "-y", "420", "--qalpha",
                                         "85", "--cicp", "1/13/6", "-a", "color:tune=iq"}));
    EXPECT_EQ(dp::pdfQpdfArguments(),
              (List{"--recompress-flate", "--compression-level=9", "--object-streams=generate"}));
    EXPECT_EQ(dp::pdfQpdfArchivalArguments(),
              (List{"--recompress-flate", "--compression-level=9", "--object-streams=preserve"}));
}

TEST(DeterministicPresets, AvifVariantsDifferOnlyInChromaAndAlphaQuality) {
    struct Variant {
        const List& list;
        const char* chroma;
        const char* alpha;
    };
    const Variant variants[] = {{dp::avifArguments(), "420", "85"},
                                {dp::avifAlphaArguments(), "420", "100"},
                                {dp::avifMonochromeArguments(), "400", "85"},
                                {dp::avifMonochromeAlphaArguments(), "400", "100"}};
    for (const auto& v : variants) {
        // Stops the test on a wrong length, since the fixed positions below would otherwise read
        // or write past the end.
        ASSERT_EQ(v.list.size(), 15u);
        List expected = dp::avifArguments();
        // Positions 8 and 10 hold the values that follow -y and --qalpha, as the last two checks
        // confirm.
        expected[8] = v.chroma;
        expected[10] = v.alpha;
        EXPECT_EQ(v.list, expected);
        EXPECT_EQ(v.list[7], "-y");
        EXPECT_EQ(v.list[9], "--qalpha");
    }
}

TEST(DeterministicPresets, LargeImagesGetTheLowerLosslessLevel) {
    // The step lies exactly at 4'000'000: one less still gets level 4.
    EXPECT_EQ(dp::pngLosslessLevelFor(3'999'999), 4);
    EXPECT_EQ(dp::pngLosslessLevelFor(4'000'000), 3);
}

}  // namespace zendry
