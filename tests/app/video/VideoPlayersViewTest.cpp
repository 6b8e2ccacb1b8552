#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <memory>

#include "app/video/VideoPair.hpp"
#include "app/video/VideoPlayersView.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "tests/app/video/VideoFixtures.hpp"

namespace zendry {
namespace {

using Layout = VideoComparisonLayout;
using Side = VideoPair::Side;

// Frame 5 has blocks 0 and 2 bright in the original; the copy is painted inverted, so its frame 5 has every
// block bright but those two.
class VideoPlayersViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        videotest::writeClip(folder / "original.mp4", {.width = 160, .height = 96, .frames = 10});
        videotest::writeClip(folder / "copy.mp4", {.width = 160, .height = 96, .frames = 10, .inverted = true});
        pair = std::make_unique<VideoPair>(folder / "original.mp4", folder / "copy.mp4");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isReady(); }, 10'000));
        pair->setTimeline(VideoTimeline(10 / 30.0, 30));
        pair->step(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pair->seeking(); }, 10'000));
        view = std::make_unique<VideoPlayersView>(pair.get());
        view->resize(400, 200);
    }
    QImage render() {
        QCoreApplication::processEvents();  // frames converted at the new size arrive
        QTest::qWait(100);
        QImage image(view->size(), QImage::Format_RGB32);
        view->render(&image);
        if (qEnvironmentVariableIsSet("ZENDRY_VIEW_DUMP")) image.save(qEnvironmentVariable("ZENDRY_VIEW_DUMP") + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        return image;
    }
    static int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

    testimages::TempDir folder;
    std::unique_ptr<VideoPair> pair;
    std::unique_ptr<VideoPlayersView> view;
};

TEST_F(VideoPlayersViewTest, BlackUntilPlaced) {
    const QImage image = render();
    for (int x : {0, 100, 200, 399})
        for (int y : {0, 100, 199}) EXPECT_EQ(image.pixel(x, y), qRgb(0, 0, 0));
}

struct Sample {
    int x, y;
    bool bright;
};

void expectSamples(const QImage& image, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        const int grey = qGray(image.pixel(s.x, s.y));
        if (s.bright)
            EXPECT_GT(grey, 190) << s.x << ", " << s.y;
        else
            EXPECT_LT(grey, 60) << s.x << ", " << s.y;
    }
}

TEST_F(VideoPlayersViewTest, DividerShowsTheOriginalLeftOfItAndTheCopyRight) {
    view->setPlacement(Layout::make(Layout::Mode::divider, {400, 200}, {160, 96}, 0.5, std::nullopt));
    const QImage image = render();
    // The picture is 333 × 200 at x 33, its block columns 83 wide; the divider is at x 200. Original
    // columns 0 and 1 are bright and dark; copy columns 2 and 3 dark and bright.
    expectSamples(image, {{75, 33, true}, {158, 33, false}, {241, 33, false}, {325, 33, true}});
    EXPECT_EQ(image.pixel(10, 100), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(390, 100), qRgb(0, 0, 0));
    // Frames are converted at the picture's pixel size, but never above the video's own.
    EXPECT_EQ(pair->frame(Side::copy).size(), QSize(160, 96));
}

TEST_F(VideoPlayersViewTest, SideBySideShowsEachWholeInItsHalf) {
    view->resize(200, 100);
    view->setPlacement(Layout::make(Layout::Mode::sideBySide, {200, 100}, {160, 96}, 0.5, std::nullopt));
    const QImage image = render();
    // Each picture is 100 × 60 at y 20, blocks 25 × 20: the original's left, the copy's right.
    expectSamples(image, {{12, 30, true}, {37, 30, false}, {112, 30, false}, {137, 30, true}});
    EXPECT_EQ(image.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(150, 90), qRgb(0, 0, 0));
    // Converted at the picture's size, so the painter does not scale.
    EXPECT_EQ(pair->frame(Side::original).size(), QSize(100, 60));
    EXPECT_EQ(pair->frame(Side::copy).size(), QSize(100, 60));
}

TEST_F(VideoPlayersViewTest, ZoomedAndPannedPictureIsCutAtItsClip) {
    // Four times the video's size, moved up and left; the original's clip stops at x 300.
    Layout placement;
    placement.original = {{0, 0, 300, 200}, {-160, -96, 640, 384}};
    placement.copy = {{0, 0, 400, 200}, {-160, -96, 640, 384}};
    view->setPlacement(placement);
    const QImage image = render();
    // View (x, y) shows video ((x + 160) / 4, (y + 96) / 4): columns 40 wide, rows 32 high.
    // Original: column 1 dark, column 2 bright; at x 380 the copy's column 3 is bright.
    expectSamples(image, {{20, 20, false}, {200, 20, true}, {380, 20, true}, {20, 150, false}});
    EXPECT_EQ(pair->frame(Side::original).size(), QSize(160, 96));
}

}  // namespace
}  // namespace zendry
