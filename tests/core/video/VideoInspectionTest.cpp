/*
 * Checks the decisions drawn from a video's raw metadata: its rotation, its colour class, whether
 * its edits change the speed, and which audio track to use. Each decision is a free function
 * called with hand-made values, so no media file is needed. Most tables pair ordinary input with
 * values at a limit or with missing ones.
 */
#include "core/video/VideoInspection.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace zendry {
namespace {

using videoinspection::ColourTags;
using C = VideoProbe::Colour;

TEST(VideoInspection, RotationComesFromTheRoundedMatrixOnly) {
    struct Row {
        std::array<double, 4> abcd;
        std::optional<int> rotation;
    };
    const double nan = std::nan("");
    // Each entry is rounded before the matrix is compared with the four right-angle turns. In the
    // fifth row 0.4999 rounds to 0, giving (0, 1, −1, 0), which is 90. The 45-degree row rounds to
    // (1, 1, −1, 1), which is no right-angle turn, so it has no rotation.
    for (const Row& row : std::vector<Row>{{{1, 0, 0, 1}, 0},
                                           {{0, 1, -1, 0}, 90},
                                           {{-1, 0, 0, -1}, 180},
                                           {{0, -1, 1, 0}, 270},
                                           {{0.0001, 0.9999, -1.0001, 0.4999}, 90},
                                           {{-1, 0, 0, 1}, std::nullopt},   // mirrored
                                           {{0.7071, 0.7071, -0.7071, 0.7071}, std::nullopt},
                                           {{nan, 0, 0, 1}, std::nullopt}}) {
        SCOPED_TRACE(row.abcd[0]);
        EXPECT_EQ(videoinspection::rotation(row.abcd), row.rotation);
    }
}

TEST(VideoInspection, ColourClassTakesTheFirstRuleThatApplies) {
    constexpr int none = 2, bt709 = 1, bt2020 = 9, hlg = 18, pq = 16, smpte170m = 6, bt470bg = 5;
    struct Row {
        const char* name;
        ColourTags tags;
        int shortSide;
        bool dolbyVision5;
        C colour;
    };
    // Tags are listed as primaries, transfer, matrix. Order matters: Dolby Vision 5 overrides
    // complete BT.709 tags, and a 601 matrix gives the older class even at 1080. The short side
    // matters when nothing is tagged, where 480 is older and 720 is BT.709; a BT.709 transfer
    // alone settles it at 480.
    const std::vector<Row> rows{
        {"Dolby Vision 5 over BT.709 tags", {bt709, bt709, bt709}, 1080, true, C::unproven},
        {"HLG, BT.2020 primaries, no matrix", {bt2020, hlg, none}, 1080, false, C::hlg},
        {"HLG with no other tags", {none, hlg, none}, 1080, false, C::hlg},
        {"HLG with BT.709 primaries", {bt709, hlg, bt2020}, 1080, false, C::unproven},
        {"no tags, 640 x 480", {none, none, none}, 480, false, C::older},
        {"no tags, 1280 x 720", {none, none, none}, 720, false, C::sdr709},
        {"BT.709 with a 601 matrix", {bt709, bt709, smpte170m}, 1080, false, C::older},
        {"a 470BG matrix alone", {none, none, bt470bg}, 1080, false, C::older},
        {"BT.709 in all three", {bt709, bt709, bt709}, 480, false, C::sdr709},
        {"BT.709 transfer only", {none, bt709, none}, 480, false, C::sdr709},
        {"PQ", {bt2020, pq, bt2020}, 2160, false, C::unproven},
        {"BT.2020 primaries without HLG", {bt2020, bt709, bt709}, 1080, false, C::unproven},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(videoinspection::colourClass(row.tags, row.shortSide, row.dolbyVision5), row.colour);
    }
    EXPECT_TRUE(videoinspection::isDolbyVisionProfile5(5));
    EXPECT_FALSE(videoinspection::isDolbyVisionProfile5(8));
    EXPECT_FALSE(videoinspection::isDolbyVisionProfile5(std::nullopt));
}

TEST(VideoInspection, ScaledTimeSkipsEmptyAndZeroLengthSegments) {
    using S = videoinspection::EditSegment;
    EXPECT_TRUE(videoinspection::scaledTime({{false, 4, 1}}));              // one second over four
    EXPECT_FALSE(videoinspection::scaledTime({{false, 10, 10.09}}));        // within 1 %
    EXPECT_TRUE(videoinspection::scaledTime({{false, 10, 10.2}}));
    // Counted, the first two segments would look scaled, at 1 against 0 and 0 against 5. Skipping
    // them leaves 3 against 3, which is normal speed.
    EXPECT_FALSE(videoinspection::scaledTime({S{true, 1, 0}, S{false, 0, 5}, S{false, 3, 3}}));
    EXPECT_FALSE(videoinspection::scaledTime({}));
}

TEST(VideoInspection, TheFirstStereoAACTrackIsChosen) {
    using A = videoinspection::AudioChoice;
    // AAC outranks the channel count: a mono AAC track beats a stereo one in another format.
    // Without stereo AAC the AAC track is taken, without AAC the first track, and an empty list
    // gives no index.
    EXPECT_EQ(videoinspection::chooseAudio({A{true, 6}, A{true, 2}}), 1u);
    EXPECT_EQ(videoinspection::chooseAudio({A{true, 6}}), 0u);
    EXPECT_EQ(videoinspection::chooseAudio({A{false, 2}, A{true, 1}}), 1u);
    EXPECT_EQ(videoinspection::chooseAudio({A{false, 2}, A{false, 6}}), 0u);
    EXPECT_EQ(videoinspection::chooseAudio({}), std::nullopt);
}

}  // namespace
}  // namespace zendry
