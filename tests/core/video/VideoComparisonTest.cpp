#include "core/video/VideoComparison.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zendry {
namespace {

using Mode = VideoComparison::Mode;

// The zoom keeps the video pixel under the anchor in place; the origins are worked out by hand from the
// fitted picture's rectangle, its scale and the clamping of the loupe's origin.
TEST(VideoComparison, ZoomToggleKeepsThePixelUnderTheAnchor) {
    struct Case {
        const char* name;
        Mode mode;
        SizeD area;
        SizeD video;
        std::optional<PointD> anchor;
        Loupe expected;
    };
    for (const Case& c : {
             // Picture 800 × 450 at (0, 0), scale 2: the centre pixel (800, 450) stays in the middle.
             Case{"divider, centre", Mode::divider, {800, 450}, {1600, 900}, std::nullopt, {{1600, 900}, {800, 450}, {400, 225}}},
             // Pane 400 wide, picture 400 × 225 at (0, 112), scale 4. (500, 100) over the copy is (99, 100) over
             // the original, pixel (396, −48): origin (297, −148), held to the picture's top.
             Case{"side by side, copy half", Mode::sideBySide, {801, 450}, {1600, 900}, PointD{500, 100},
                  {{1600, 900}, {400, 450}, {297, 0}}},
             // Nothing fitted: the scale is 1 and the viewport at least one point.
             Case{"empty area", Mode::divider, {0, 0}, {16, 9}, std::nullopt, {{16, 9}, {1, 1}, {0, 0}}},
         }) {
        SCOPED_TRACE(c.name);
        const VideoComparison fitted{c.mode, 0.3, std::nullopt};
        const VideoComparison zoomed = fitted.togglingZoom(c.area, c.video, c.anchor);
        ASSERT_TRUE(zoomed.loupe);
        EXPECT_EQ(*zoomed.loupe, c.expected);
        EXPECT_EQ(zoomed.togglingZoom(c.area, c.video, c.anchor), fitted);
    }
}

TEST(VideoComparison, TheDividerIsHeldAndBelongsToTheDividerLayout) {
    const VideoComparison divider;
    EXPECT_EQ(divider.placedAt(std::nan("")).fraction, 0);
    EXPECT_EQ(divider.placedAt(1.4).fraction, 1);
    EXPECT_EQ(divider.moved(30, 0).fraction, 0.5);
    const VideoComparison side = divider.showing(Mode::sideBySide).placedAt(0.02);
    EXPECT_FALSE(side.grabsDivider(0, 100));
    EXPECT_EQ(side.nudged(PreviewComparison::dividerStep), side);
    EXPECT_TRUE(side.showsOriginalTitle());
    EXPECT_FALSE(side.showing(Mode::divider).showsOriginalTitle());
}

}  // namespace
}  // namespace zendry
