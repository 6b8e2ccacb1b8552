/*
 * Pins the exact numbers of the two built-in limit sets and checks which set a source name
 * selects. Both tests rest on comparing whole WorkLimits values, so the first one also proves that
 * this comparison notices a changed sentence.
 */
#include "core/process/WorkLimits.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

TEST(WorkLimits, StandardAndVideoDifferOnlyInTimeAndSentence) {
    const WorkLimits& standard = WorkLimits::standard;
    const WorkLimits& video = WorkLimits::video;
    EXPECT_NE(standard, video);
    EXPECT_EQ(standard.memoryBytes, video.memoryBytes);
    EXPECT_EQ(standard.scratchBytes, video.scratchBytes);
    EXPECT_EQ(standard.memoryBytes, 2'000'000'000u);
    EXPECT_EQ(standard.scratchBytes, 600'000'000);
    EXPECT_EQ(standard.deadline, 120);
    EXPECT_EQ(video.deadline, 10'800);

    // Only the sentence differs in this copy, so the check fails if equality ever leaves
    // timeSentence out.
    WorkLimits otherSentence = standard;
    otherSentence.timeSentence = video.timeSentence;
    EXPECT_NE(otherSentence, standard);
    WorkLimits same = standard;
    EXPECT_EQ(same, standard);
}

TEST(WorkLimits, ChosenByTheSourceName) {
    struct Case {
        std::optional<std::string> name;
        bool video;
    };
    // The last extension decides, in either case: clip.mp4.part ends in .part, so it is standard.
    // A bare "mp4" has no dot and ".mov" has no stem, so neither counts as video.
    const Case cases[] = {
        {"holiday.mov", true},        {"/Users/ana/Movies/CLIP.MP4", true}, {"a.m4v", true},
        {"report.pdf", false},        {"song.m4a", false},                  {std::nullopt, false},
        {"clip.mp4.part", false},     {"mp4", false},                       {".mov", false},
    };
    for (const auto& c : cases) {
        const WorkLimits& limits = WorkLimits::forSourceName(c.name);
        EXPECT_EQ(limits, c.video ? WorkLimits::video : WorkLimits::standard) << c.name.value_or("(none)");
    }
}

}  // namespace
}  // namespace zendry
