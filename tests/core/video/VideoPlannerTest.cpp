#include "core/text/Sentence.hpp"
#include "core/video/H264Level.hpp"
#include "core/video/VideoPlanner.hpp"
#include "tests/core/video/VideoFixtures.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace zendry {
namespace {

using fixtures::examplePlan;

constexpr int64_t kStandardScratch = 600'000'000;

VideoRules exampleRules() {
    VideoRules r;
    r.schema = 1;
    r.picture = {720, 1280, 30};
    r.rate.mode = "abr2";
    r.rate.anchorKbps = 2500;
    r.audio = {128, 128};
    r.publish.lighterThan = 0.9;
    return r;
}

VideoRules crfRules() {
    VideoRules r = exampleRules();
    r.rate.mode = "crf";
    r.rate.crf = 23;
    return r;
}

VideoProbe exampleProbe() {
    VideoProbe p;
    p.durationSeconds = 60;
    p.width = 1920;
    p.height = 1080;
    p.rotation = 0;
    p.fps = 29.97;
    p.colour = VideoProbe::Colour::sdr709;
    p.videoTracks = 1;
    p.audioTracks = 1;
    p.audioChannels = 2;
    p.audioIsAAC = true;
    p.audioBitsPerSecond = 128'000;
    p.sourceBytes = 100'000'000;
    return p;
}

VideoPlanResult planOf(const VideoProbe& p, const VideoRules& r = exampleRules(), int64_t scratch = kStandardScratch) {
    EXPECT_TRUE(r.isValid());
    return videoplanner::plan(p, r, scratch);
}

VideoPlan expectPlan(const VideoPlanResult& result) {
    if (const auto* refusal = std::get_if<VideoRefusal>(&result)) {
        ADD_FAILURE() << "refused: " << videorefusal::sentence(*refusal);
        return {};
    }
    return std::get<VideoPlan>(result);
}

std::optional<VideoRefusal> refusalOf(const VideoPlanResult& result) {
    if (const auto* refusal = std::get_if<VideoRefusal>(&result)) return *refusal;
    return std::nullopt;
}


TEST(VideoProbe, DisplaySizeFollowsTheRotation) {
    VideoProbe p = exampleProbe();
    const std::pair<std::optional<int>, std::pair<int, int>> cases[] = {
        {0, {1920, 1080}}, {90, {1080, 1920}}, {180, {1920, 1080}}, {270, {1080, 1920}}, {std::nullopt, {1920, 1080}}};
    for (const auto& [rotation, size] : cases) {
        p.rotation = rotation;
        EXPECT_EQ(p.displayWidth(), size.first) << rotation.value_or(-1);
        EXPECT_EQ(p.displayHeight(), size.second) << rotation.value_or(-1);
    }
}

TEST(VideoRefusal, SentencesAreExact) {
    const std::pair<VideoRefusal, const char*> cases[] = {
        {VideoRefusal::noVideo,
         "Zendry can't find a picture in this file, or can't open it (it may be protected or damaged), so it was left "
         "as it is."},
        {VideoRefusal::audioOnly,
         "This is an audio file. Zendry compresses pictures and videos, not sound, so it was left as it is."},
        {VideoRefusal::severalTracks,
         "This video has more than one picture track, which Zendry can't keep yet, so it was left as it is."},
        {VideoRefusal::tilted,
         "This video is mirrored or turned at an angle Zendry can't keep yet, so it was left as it is. Export it "
         "upright, then add it."},
        {VideoRefusal::alpha, "This video has transparency, which an MP4 copy can't keep, so it was left as it is."},
        {VideoRefusal::slowMotion,
         "This is a slow-motion clip. Zendry would play it at normal speed, so it was left as it is."},
        {VideoRefusal::colour,
         "This video's colours (HDR10, Dolby Vision or a wide colour range) can't be converted safely yet, so it was "
         "left as it is."},
        {VideoRefusal::olderColour,
         "This video uses an older colour standard that the copy would misread, so it was left as it is."},
        {VideoRefusal::tooSmall,
         "This video's picture is too small or too short for Zendry to make a copy, so it was left as it is."},
        {VideoRefusal::tooLong,
         "This video is too long for Zendry to make a copy of, so it was left as it is. Trim it, then add it again."},
        {VideoRefusal::noSetting,
         "This copy of Zendry has no setting for a video like this one, so it was left as it is."},
        {VideoRefusal::alreadyLight,
         "Original kept \xC2\xB7 this video is already about as light as a share copy gets, so no smaller copy was "
         "made."},
    };
    ASSERT_EQ(std::size(cases), videorefusal::allCases.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(videorefusal::allCases[i], cases[i].first);
        EXPECT_EQ(videorefusal::sentence(cases[i].first), cases[i].second);
        EXPECT_EQ(videorefusal::sentence(cases[i].first).starts_with("Original kept \xC2\xB7 "),
                  cases[i].first == VideoRefusal::alreadyLight);
    }
}

TEST(VideoRefusal, EachSentenceIsACatalogueTemplate) {
    // Only an exact match is translated.
    const std::pair<VideoRefusal, Sentence> rows[] = {
        {VideoRefusal::noVideo, Sentence::videoNoPicture},       {VideoRefusal::audioOnly, Sentence::audioOnly},
        {VideoRefusal::severalTracks, Sentence::videoSeveralTracks}, {VideoRefusal::tilted, Sentence::videoTilted},
        {VideoRefusal::alpha, Sentence::videoAlpha},             {VideoRefusal::slowMotion, Sentence::videoSlowMotion},
        {VideoRefusal::colour, Sentence::videoColour},           {VideoRefusal::olderColour, Sentence::videoOlderColour},
        {VideoRefusal::tooSmall, Sentence::videoTooSmall},       {VideoRefusal::tooLong, Sentence::videoTooLong},
        {VideoRefusal::noSetting, Sentence::videoNoSetting},     {VideoRefusal::alreadyLight, Sentence::videoAlreadyLight},
    };
    for (const auto& [refusal, sentence] : rows) {
        EXPECT_EQ(videorefusal::sentence(refusal), sentence::english(sentence));
    }
}

TEST(VideoPlanner, WorkedExample) {
    EXPECT_EQ(expectPlan(planOf(exampleProbe())), examplePlan());

    VideoProbe turned = exampleProbe();
    turned.rotation = 90;
    VideoPlan expected = examplePlan();
    std::swap(expected.width, expected.height);
    EXPECT_EQ(expectPlan(planOf(turned)), expected);

    VideoProbe fullRangeHLG = exampleProbe();
    fullRangeHLG.colour = VideoProbe::Colour::hlg;
    fullRangeHLG.fullRange = true;
    expected = examplePlan();
    expected.fullRange = true;
    EXPECT_EQ(expectPlan(planOf(fullRangeHLG)), expected);
}

TEST(VideoPlanner, RefusalsComeInOrder) {
    struct Case {
        const char* name;
        std::function<void(VideoProbe&)> change;
        std::optional<VideoRefusal> refusal;
    };
    const Case cases[] = {
        {"nothing at all", [](VideoProbe& p) { p.videoTracks = 0; p.audioTracks = 0; p.rotation.reset(); },
         VideoRefusal::noVideo},
        {"sound only", [](VideoProbe& p) { p.videoTracks = 0; p.rotation.reset(); }, VideoRefusal::audioOnly},
        {"two pictures, tilted", [](VideoProbe& p) { p.videoTracks = 2; p.rotation.reset(); },
         VideoRefusal::severalTracks},
        {"tilted with alpha", [](VideoProbe& p) { p.rotation.reset(); p.hasAlpha = true; }, VideoRefusal::tilted},
        {"alpha in slow motion", [](VideoProbe& p) { p.hasAlpha = true; p.scaledTime = true; }, VideoRefusal::alpha},
        {"slow motion, older colour", [](VideoProbe& p) { p.scaledTime = true; p.colour = VideoProbe::Colour::older; },
         VideoRefusal::slowMotion},
        {"older colour, tiny", [](VideoProbe& p) { p.colour = VideoProbe::Colour::older; p.width = 10; },
         VideoRefusal::olderColour},
        {"unproven colour, tiny", [](VideoProbe& p) { p.colour = VideoProbe::Colour::unproven; p.width = 10; },
         VideoRefusal::colour},
        {"63 wide", [](VideoProbe& p) { p.width = 63; }, VideoRefusal::tooSmall},
        {"63 high", [](VideoProbe& p) { p.height = 63; }, VideoRefusal::tooSmall},
        {"0.1 s", [](VideoProbe& p) { p.durationSeconds = 0.1; }, VideoRefusal::tooSmall},
        {"NaN duration", [](VideoProbe& p) { p.durationSeconds = std::nan(""); }, VideoRefusal::tooSmall},
        {"0.11 s", [](VideoProbe& p) { p.durationSeconds = 0.11; }, std::nullopt},
        {"huge duration", [](VideoProbe& p) { p.durationSeconds = 1e300; }, VideoRefusal::tooLong},
        {"infinite duration", [](VideoProbe& p) { p.durationSeconds = INFINITY; }, VideoRefusal::tooLong},
        {"long and thin", [](VideoProbe& p) { p.width = 64; p.height = 100'000; }, VideoRefusal::tooSmall},
        {"20 MB source", [](VideoProbe& p) { p.sourceBytes = 20'000'000; }, VideoRefusal::alreadyLight},
        {"size unknown", [](VideoProbe& p) { p.sourceBytes = 0; }, std::nullopt},
    };
    for (const auto& c : cases) {
        VideoProbe p = exampleProbe();
        c.change(p);
        EXPECT_EQ(refusalOf(planOf(p)), c.refusal) << c.name;
    }
}

TEST(VideoPlanner, AlreadyLightAtTheExactFraction) {
    VideoRules rules = exampleRules();
    rules.publish.lighterThan = 0.5;
    VideoProbe p = exampleProbe();
    p.sourceBytes = 39'420'000;  // half is exactly the estimate
    EXPECT_EQ(refusalOf(planOf(p, rules)), VideoRefusal::alreadyLight);
    p.sourceBytes = 39'420'001;
    EXPECT_EQ(refusalOf(planOf(p, rules)), std::nullopt);
}

TEST(VideoPlanner, WithoutAudioTheEstimateLosesWholeSecondsOfAudio) {
    VideoProbe p = exampleProbe();
    p.audioTracks = 0;
    VideoPlan expected = examplePlan();
    expected.expectedBytes = 18'750'000;
    expected.passesAudio = false;
    EXPECT_EQ(expectPlan(planOf(p)), expected);

    p.durationSeconds = 60.9;  // 60.9 × 328,500 rounded, less 128 × 125 × 60
    EXPECT_EQ(expectPlan(planOf(p)).expectedBytes, 20'005'650 - 960'000);
}

TEST(VideoPlanner, ConstantQuality) {
    VideoProbe p = exampleProbe();
    p.sourceBytes = 20'000'000;  // no already-light test in this mode
    const VideoPlan plan = expectPlan(planOf(p, crfRules()));
    EXPECT_EQ(plan.mode, "crf");
    EXPECT_EQ(plan.videoKbps, 2500);
    EXPECT_EQ(plan.vbvKbps, 2500);
    EXPECT_EQ(plan.vbvBufferKbps, 5000);
    EXPECT_EQ(plan.crf, 23.0);
    EXPECT_EQ(plan.expectedBytes, std::nullopt);

    VideoRules floor = crfRules();
    floor.rate.vbvMaxKbps = 4000;
    EXPECT_EQ(expectPlan(planOf(p, floor)).vbvKbps, 4000);
    EXPECT_EQ(expectPlan(planOf(p, floor)).vbvBufferKbps, 8000);
    VideoRules capped = crfRules();
    capped.rate.vbvMaxKbps = 16'000;  // level 3.1 allows 17,500
    EXPECT_EQ(expectPlan(planOf(p, capped)).vbvBufferKbps, 17'500);

    // The estimate assumes 1,000 kbit/s: twenty minutes fit in this mode only.
    p.durationSeconds = 1200;
    EXPECT_EQ(refusalOf(planOf(p)), VideoRefusal::tooLong);
    EXPECT_EQ(refusalOf(planOf(p, crfRules())), std::nullopt);
}

TEST(VideoPlanner, AverageRateVbvFloorAndLevelCap) {
    VideoRules rules = exampleRules();
    rules.rate.vbvMaxKbps = 1000;  // below 1.5 × the rate
    EXPECT_EQ(expectPlan(planOf(exampleProbe(), rules)).vbvKbps, 3750);
    rules.rate.vbvMaxKbps = 50'000;  // above level 3.1's 17,500
    const VideoPlan plan = expectPlan(planOf(exampleProbe(), rules));
    EXPECT_EQ(plan.vbvKbps, 17'500);
    EXPECT_EQ(plan.vbvBufferKbps, 17'500);
}

TEST(VideoPlanner, ScratchRoomBoundsTheEstimate) {
    VideoRules rules = exampleRules();
    rules.audio = {200, 200};  // 2,700 kbit/s in all: 337,500 bytes a second
    VideoProbe p = exampleProbe();
    p.sourceBytes = 8'000'000'000;
    p.durationSeconds = 800;  // 270,000,000 bytes, half the room of a standard run
    EXPECT_EQ(expectPlan(planOf(p, rules)).expectedBytes, 270'000'000);
    p.durationSeconds = 800.001;
    EXPECT_EQ(refusalOf(planOf(p, rules)), VideoRefusal::tooLong);

    const int64_t plenty = 1'000'000'000'000;
    p.durationSeconds = 1118;
    EXPECT_EQ(refusalOf(planOf(p, rules, plenty)), std::nullopt);
    p.durationSeconds = 1119;  // 377,662,500 bytes
    EXPECT_EQ(refusalOf(planOf(p, rules, plenty)), VideoRefusal::tooLong);

    p.durationSeconds = 60;
    EXPECT_EQ(refusalOf(planOf(p, rules, 0)), VideoRefusal::tooLong);
    EXPECT_EQ(refusalOf(planOf(p, rules, std::numeric_limits<int64_t>::min())), VideoRefusal::tooLong);
}

TEST(VideoPlanner, ShareBoxLowersTheRate) {
    VideoRules rules = exampleRules();
    rules.shareBox = VideoRules::ShareBox{25'000'000, 300, 0.95};
    VideoProbe p = exampleProbe();
    p.durationSeconds = 120;  // box rate 1,461.73
    const VideoPlan plan = expectPlan(planOf(p, rules));
    EXPECT_EQ(plan.videoKbps, 1461);
    EXPECT_EQ(plan.expectedBytes, 23'835'000);
    EXPECT_EQ(plan.vbvKbps, 10'000);

    p.durationSeconds = 600;  // box rate 195.07
    EXPECT_EQ(refusalOf(planOf(p, rules)), VideoRefusal::tooLong);
    p.durationSeconds = INFINITY;
    EXPECT_EQ(refusalOf(planOf(p, rules)), VideoRefusal::tooLong);

    p.durationSeconds = 5;  // a box far above the anchor keeps the anchor
    EXPECT_EQ(expectPlan(planOf(p, rules)).videoKbps, 2500);
}

TEST(VideoPlanner, LadderPicksTheShortSide) {
    VideoRules rules = exampleRules();
    rules.ladder = std::vector<VideoRules::Rung>{{400, 360}, {1500, 720}, {800, 540}};
    VideoProbe p = exampleProbe();
    rules.rate.anchorKbps = 1000;
    VideoPlan plan = expectPlan(planOf(p, rules));
    EXPECT_EQ(plan.width, 960);
    EXPECT_EQ(plan.height, 540);
    rules.rate.anchorKbps = 300;
    EXPECT_EQ(refusalOf(planOf(p, rules)), VideoRefusal::noSetting);

    // Between rungs of equal minKbps the earlier one wins.
    rules.rate.anchorKbps = 1000;
    rules.ladder = std::vector<VideoRules::Rung>{{800, 480}, {800, 540}};
    plan = expectPlan(planOf(p, rules));
    EXPECT_EQ(plan.height, 480);
    EXPECT_EQ(plan.width, 852);  // 853.33 rounds to 853, then made even

    rules.ladder = std::vector<VideoRules::Rung>{};
    EXPECT_EQ(expectPlan(planOf(p, rules)).height, 720);
}

TEST(VideoPlanner, PictureSizes) {
    struct Case {
        int width, height;
        int planWidth, planHeight;
    };
    const Case cases[] = {
        {853, 480, 852, 480},     // never enlarged; odd sides drop by one
        {640, 360, 640, 360},     //
        {3840, 2160, 1280, 720},  //
        {1080, 1920, 720, 1280},  // portrait stored upright
        {1440, 1080, 960, 720},   //
        {2560, 720, 1280, 360},   // the long side binds
        {64, 27'000, 2, 1280},    // 3.03 rounds to 3, then made even
    };
    for (const auto& c : cases) {
        VideoProbe p = exampleProbe();
        p.width = c.width;
        p.height = c.height;
        const VideoPlan plan = expectPlan(planOf(p));
        EXPECT_EQ(plan.width, c.planWidth) << c.width << "x" << c.height;
        EXPECT_EQ(plan.height, c.planHeight) << c.width << "x" << c.height;
    }
}

TEST(VideoPlanner, LevelAndReferencesForFullHD) {
    VideoRules rules = exampleRules();
    rules.picture = {1080, 1920, 30};
    const VideoPlan plan = expectPlan(planOf(exampleProbe(), rules));
    EXPECT_EQ(plan.width, 1920);
    EXPECT_EQ(plan.level, "4.1");
    EXPECT_EQ(plan.references, 4);
}

TEST(VideoPlanner, OutputFrameRate) {
    struct Case {
        double source, maxFps;
        int numerator, denominator;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {59.94, 30, 30000, 1001}, {120, 30, 30, 1},      {48, 30, 24, 1},         {100, 60, 50, 1},
        {25, 24, 12500, 1000},    {23.9, 30, 23900, 1000}, {0, 30, 30, 1},        {30.5, 30, 30500, 1000},
        {60, 60, 60, 1},          {59.94, 60, 60000, 1001}, {23.976, 30, 24000, 1001}, {1, 30, 30, 1},
        {nan, 30, 30, 1},         {INFINITY, 30, 30, 1},   {1e12, 30, 30, 1},     {30, 10, 10000, 1000},
        {-5, 30, 30, 1},          {240, 30, 30, 1},        {24.01, 30, 24, 1},    {24.03, 30, 24030, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(videoplanner::outputFrameRate(c.source, c.maxFps), std::make_pair(c.numerator, c.denominator))
            << c.source << " at most " << c.maxFps;
    }
}

TEST(VideoPlanner, SourceFrameRateOutsideRealFilesFallsBackToThirty) {
    for (const double fps : {std::nan(""), double(INFINITY), 1e18}) {
        VideoProbe p = exampleProbe();
        p.fps = fps;
        const VideoPlan plan = expectPlan(planOf(p));
        EXPECT_EQ(plan.fpsNumerator, 30);
        EXPECT_EQ(plan.fpsDenominator, 1);
    }
}

TEST(H264Level, SmallestLevelThatHoldsThePicture) {
    EXPECT_EQ(H264Level::smallest(1920, 1080, 30).name, "4.1");
    EXPECT_EQ(H264Level::smallest(1920, 1080, 60).name, "4.2");
    EXPECT_EQ(H264Level::smallest(1080, 3840, 30).name, "5.1");
    EXPECT_EQ(H264Level::smallest(1280, 720, 30000.0 / 1001).name, "3.1");  // 107,892 a second
    EXPECT_EQ(H264Level::smallest(1280, 720, 30.01).name, "4.1");
    EXPECT_EQ(H264Level::smallest(8192, 8192, 60).name, "5.2");  // nothing holds it: the last row
    EXPECT_EQ(H264Level::frameMacroblocks(1920, 1080), 8160);
}

}  // namespace
}  // namespace zendry
