/*
 * Checks how a duration and frame rate turn into frame numbers, times and labels, and how two
 * pictures are placed for comparison. Timeline and layout results follow from their arguments, so
 * the expected numbers can be worked out by hand. Odd sizes and NaN, infinite or out-of-range
 * inputs fix the rounding and clamping. Only the caption test touches shared state, the pinned
 * language, and it has to release it.
 */
#include "core/video/VideoComparisonLayout.hpp"
#include "core/video/VideoTimeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zendry {
namespace {

using Layout = VideoComparisonLayout;
using Mode = VideoComparisonLayout::Mode;

TEST(VideoTimeline, FramesAndTimesStayInsideTheVideo) {
    const VideoTimeline t(10, 30);
    EXPECT_EQ(t.lastFrame(), 299);
    EXPECT_EQ(t.frame(10), 299);
    EXPECT_EQ(t.frame(-1), 0);
    EXPECT_EQ(t.frame(std::nan("")), 0);
    // The product 3e301 fits no 64-bit integer, so it has to be limited before the conversion,
    // which would otherwise be undefined.
    EXPECT_EQ(t.frame(1e300), 299);
    EXPECT_EQ(t.frame(0.999), 29);
    EXPECT_DOUBLE_EQ(t.time(0), 0.001);
    EXPECT_DOUBLE_EQ(t.time(300), 299.0 / 30 + 0.001);
    EXPECT_DOUBLE_EQ(t.time(-4), 0.001);
    EXPECT_DOUBLE_EQ(t.stepped(0, -1), 0.001);
    EXPECT_DOUBLE_EQ(t.stepped(1.0, 1), 31.0 / 30 + 0.001);
    // Time 5 is frame 150; adding the largest int64_t to it would overflow, so the step has to
    // saturate at frame 299.
    EXPECT_DOUBLE_EQ(t.stepped(5, std::numeric_limits<int64_t>::max()), t.time(299));
    EXPECT_DOUBLE_EQ(t.snapped(1.02), 1.0 + 0.001);
    EXPECT_DOUBLE_EQ(t.frameSeconds(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(t.allowedDrift(), 0.5 / 30);

    // The last frame's time keeps clear of the video's last half millisecond.
    const VideoTimeline tight(1.0005, 1000);
    // 1.0005 s at 1000 fps is 1000.5 frames; the partial frame counts, so the last index is 1000.
    // Its usual time, 1.001, lies past the end and is cut to 1.0005 - 0.0005 = 1.0.
    EXPECT_EQ(tight.lastFrame(), 1000);
    EXPECT_DOUBLE_EQ(tight.time(1000), 1.0);

    const VideoTimeline tiny(0.0004, 30);
    for (int64_t n : {0, 1, 5}) EXPECT_EQ(tiny.time(n), 0) << n;

    // A negative or NaN duration becomes 0, a rate of 0.5 or infinity becomes 30, and an empty
    // video still has frame 0.
    const VideoTimeline bad(-3, 0.5);
    EXPECT_EQ(bad, VideoTimeline(0, 30));
    EXPECT_EQ(bad.lastFrame(), 0);
    EXPECT_EQ(VideoTimeline(std::nan(""), INFINITY), VideoTimeline(0, 30));
}

TEST(VideoTimeline, LabelsAndSpokenPosition) {
    // Fractions are dropped, not rounded: 3599.99 stays 59:59, and the hours field appears from
    // 3600 on.
    const std::pair<double, const char*> cases[] = {
        {59.9, "0:59"},    {65, "1:05"},     {3723, "1:02:03"}, {-4, "0:00"},  {std::nan(""), "0:00"},
        {3599.99, "59:59"}, {3600, "1:00:00"}, {36000, "10:00:00"}, {INFINITY, "0:00"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(VideoTimeline::label(time), text) << time;
    const VideoTimeline t(3723, 30);
    EXPECT_EQ(t.spoken(65, Language::english), "1:05 of 1:02:03");
    EXPECT_EQ(t.spoken(65, Language::spanish), "1:05 de 1:02:03");
}

TEST(VideoComparisonLayout, DividerShowsTheOriginalLeftOfIt) {
    // Half of 801 is 400.5, rounded to a clip of 401. The picture scales by the smaller of
    // 801/1920 and 450/1080 to 800 x 450. The copy's clip spans the full width, so the original
    // has to be painted over it.
    const auto layout = Layout::make(Mode::divider, {801, 450}, {1920, 1080}, 0.5, std::nullopt);
    const Layout::Rect picture{0, 0, 800, 450};
    EXPECT_EQ(layout.original, (Layout::Pane{{0, 0, 401, 450}, picture}));
    EXPECT_EQ(layout.copy, (Layout::Pane{{0, 0, 801, 450}, picture}));

    EXPECT_EQ(Layout::make(Mode::divider, {801, 450}, {1920, 1080}, 1.7, std::nullopt).original.clip.width, 801);
    EXPECT_EQ(Layout::make(Mode::divider, {801, 450}, {1920, 1080}, -0.3, std::nullopt).original.clip.width, 0);
    EXPECT_EQ(Layout::make(Mode::divider, {801, 450}, {1920, 1080}, std::nan(""), std::nullopt).original.clip.width, 0);
}

TEST(VideoComparisonLayout, SideBySideShiftsTheCopyPane) {
    // One pixel separates the panes: (801 - 1) / 2 = 400 each, so the copy starts at 401. The
    // picture's top is (450 - 225) / 2 = 112.5, cut to 112.
    const auto layout = Layout::make(Mode::sideBySide, {801, 450}, {1920, 1080}, 0.5, std::nullopt);
    EXPECT_EQ(layout.original, (Layout::Pane{{0, 0, 400, 450}, {0, 112, 400, 225}}));
    EXPECT_EQ(layout.copy, (Layout::Pane{{401, 0, 400, 450}, {401, 112, 400, 225}}));
}

TEST(VideoComparisonLayout, LoupeDrawsTheMagnifiedPicture) {
    const Loupe loupe{{3840, 2160}, {400, 450}, {1000, 500}};
    const auto divider = Layout::make(Mode::divider, {800, 450}, {1920, 1080}, 0.25, loupe);
    EXPECT_EQ(divider.original, (Layout::Pane{{0, 0, 200, 450}, {-1000, -500, 3840, 2160}}));
    EXPECT_EQ(divider.copy.picture, divider.original.picture);
    const auto side = Layout::make(Mode::sideBySide, {801, 450}, {1920, 1080}, 0.5, loupe);
    EXPECT_EQ(side.copy.picture, (Layout::Rect{-1000 + 401, -500, 3840, 2160}));
}

TEST(VideoComparisonLayout, FittedViewportAndModes) {
    EXPECT_EQ(Layout::fitted({0, 100}, {800, 600}), (SizeD{0, 0}));
    // The smaller of 800/100 and 600/50 is the scale: 8 gives 800 x 400.
    EXPECT_EQ(Layout::fitted({100, 50}, {800, 600}), (SizeD{800, 400}));
    EXPECT_EQ(Layout::fitted({100, 50}, {800, 0}), (SizeD{0, 0}));
    EXPECT_EQ(Layout::fitted({100, 50}, {0, 600}), (SizeD{0, 0}));
    EXPECT_EQ(Layout::viewport(Mode::sideBySide, {801, 450}), (SizeD{400, 450}));
    EXPECT_EQ(Layout::viewport(Mode::divider, {801, 450}), (SizeD{801, 450}));
    for (auto mode : videocomparisonlayout::allModes)
        EXPECT_EQ(videocomparisonlayout::fromRawValue(videocomparisonlayout::rawValue(mode)), mode);
    EXPECT_EQ(videocomparisonlayout::rawValue(Mode::sideBySide), "sideBySide");
    EXPECT_FALSE(videocomparisonlayout::fromRawValue("SideBySide"));
}

TEST(VideoComparisonLayout, CaptionFollowsTheCurrentLanguage) {
    // The pin outlasts a test, so the last line clears it. EXPECT_EQ, unlike ASSERT_EQ, still
    // reaches that line after a mismatch.
    language::pin(Language::spanish);
    EXPECT_EQ(Layout::caption(),
              "Espacio reproduce ambos \u00B7 \u2190 \u2192 avanza un fotograma \u00B7 arrastra el divisor \u00B7 doble "
              "clic para ver al 100 %");
    language::pin(Language::english);
    EXPECT_EQ(Layout::caption(),
              "Space plays both \u00B7 \u2190 \u2192 step one frame \u00B7 drag the divider \u00B7 double-click for 100 %");
    language::pin(std::nullopt);
}

}  // namespace
}  // namespace zendry
