/*
 * Drives the video comparison view inside a real dialog, with small clips written once for the
 * suite, and checks what it shows, says to assistive technology and does on mouse, keys and
 * scrolling. A test opens a pair of clips, waits through the event loop for the facts and the
 * first frames, acts, lets the seeks settle, and then reads the frame number back out of each
 * side's picture. The clips are shared by the tests, while the dialog and its view belong to one
 * test and are replaced at each opening. Frames may be compared only after settling, since seeks
 * finish later than the call that starts them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "app/video/VideoComparisonView.hpp"
#include "app/video/VideoPair.hpp"
#include "app/video/VideoPlayersView.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Chrome.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "tests/app/video/VideoFixtures.hpp"

namespace zendry {
namespace {

using videotest::frameIndexOf;
using Side = VideoPair::Side;
using Mode = VideoComparisonLayout::Mode;

// The upper limit of a wait, not its usual length: each qWaitFor returns as soon as its condition
// holds, so a long limit costs time only when a test fails.
constexpr int kDeadline = 10'000;  // ms

// Expected wording taken from the catalogue, so these checks follow a change of text; where a test
// spells a sentence out instead, it pins the wording itself.
std::string english(Chrome c) { return catalogue::text(c, Language::english); }

// A file the players open and play, whose video track claims no length: its facts cannot be read.
void clearTrackDuration(const std::filesystem::path& file) {
    // Opened for reading and writing without truncation, so the one field is patched in place and
    // the length of the file and every offset stored in it stay as they were.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(bytes)), {});
    const size_t at = all.find("mdhd");
    // An assertion in a helper leaves the helper alone, not its caller: after a failure here the
    // suite setup goes on with an unpatched clip.
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(all[at + 4], 0) << "version 0 header expected";
    // Past the four letters of the box name come version and flags, creation time, modification
    // time and timescale, 4 bytes each, so the duration starts 16 bytes further on. This holds for
    // version 0; version 1 has 8-byte times, which is why the version byte is checked first. The
    // seek is also what lets a file stream turn from reading to writing.
    bytes.seekp(static_cast<std::streamoff>(at + 4 + 16));
    // The length is given because the text starts with a zero byte: taken as a C string it would
    // be empty and nothing would be written.
    bytes.write("\0\0\0\0", 4);
}

// Holds the clips for the whole suite and one dialog with its view for the running test. The view
// is a child of the dialog and is deleted with it, so the plain pointer is good until the next
// opening or the end of the test.
class VideoComparisonViewTest : public ::testing::Test {
protected:
    // Encoding is done once for all tests, so a test must leave these clips unchanged. The copies
    // are inverted and the originals are not, which lets a frame taken from the wrong side be told
    // apart; plain-copy also differs in size from plain, while large-copy matches large.
    static void SetUpTestSuite() {
        folder = std::make_unique<testimages::TempDir>();
        videotest::writeClip(at("plain.mp4"), {.frames = 40});
        videotest::writeClip(at("plain-copy.mp4"), {.width = 96, .height = 64, .frames = 40, .inverted = true});
        videotest::writeClip(at("hlg.mp4"), {.frames = 40, .hlg = true});
        videotest::writeClip(at("large.mp4"), {.width = 640, .height = 384, .frames = 10});
        videotest::writeClip(at("large-copy.mp4"), {.width = 640, .height = 384, .frames = 10, .inverted = true});
        videotest::writeClip(at("no-length.mp4"), {.frames = 20});
        clearTrackDuration(at("no-length.mp4"));
    }
    // Lets go of the folder while the program is still running normally; by now the last test's
    // dialog and its players are gone.
    static void TearDownTestSuite() { folder.reset(); }
    static std::filesystem::path at(const std::string& name) { return *folder / name; }

    // The view in a dialog of its own, as the preview sheet holds it.
    VideoComparisonView* open(const std::string& original, const std::string& copy, QSize size = {820, 560},
                              bool show = true) {
        // Assigning a new dialog deletes the previous one together with its view, so in a test
        // that opens several pairs, pointers to widgets or accessible interfaces from an earlier
        // round must be fetched again.
        host = std::make_unique<QDialog>();
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        view = new VideoComparisonView(at(original), at(copy), host.get());
        column->addWidget(view);
        host->resize(size);
        // Without showing, nothing here waits or runs the event loop, so a test can look at the
        // view as it is straight after construction.
        if (show) {
            host->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        }
        return view;
    }
    // Shown, the facts stored and both players parked on the first frame.
    VideoComparisonView* ready(const std::string& original, const std::string& copy, QSize size = {820, 560}) {
        open(original, copy, size);
        // Facts and players become ready independently, so both are awaited. A timeout is recorded
        // as a failure but does not stop the test, which goes on to its own checks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->facts() && view->pair().isReady(); }, kDeadline));
        settle();
        return view;
    }
    // Needed after every step, scrub or pause before the frames are read: the shared time changes
    // at once, the pictures later. The end of seeking alone is not enough, hence the short extra
    // wait.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->pair().seeking(); }, kDeadline));
        QTest::qWait(30);  // the last frames reach the players
    }
    // Reads the frame number drawn in each side's current picture, original first. The copy is
    // read as inverted, so this works only with the clips written that way as the second file.
    std::pair<int, int> shown() const {
        return {frameIndexOf(view->pair().frame(Side::original)), frameIndexOf(view->pair().frame(Side::copy), true)};
    }
    QAccessibleInterface* accessible() const { return QAccessible::queryAccessibleInterface(view->row()); }
    // The original's picture in the coordinates of the surface, which the tests also use for mouse
    // positions. While zoomed it is larger than the area and its corner can be negative.
    QRectF picture() const {
        const auto r = view->layout().original.picture;
        return {r.x, r.y, r.width, r.height};
    }

    static inline std::unique_ptr<testimages::TempDir> folder;
    std::unique_ptr<QDialog> host;
    VideoComparisonView* view = nullptr;
};

TEST_F(VideoComparisonViewTest, BeforeTheFactsTheControlsWaitAndTheChipsHaveNoMarks) {
    open("hlg.mp4", "plain-copy.mp4", {820, 560}, false);
    EXPECT_EQ(view->leftChipText().toStdString(), "Original");
    EXPECT_EQ(view->rightChipText().toStdString(), "Share copy");
    EXPECT_EQ(view->controls()->timeText().toStdString(), "0:00 / 0:00");
    // The element type is written out because the buttons and the slider have different pointer
    // types, from which a braced list cannot deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{view->controls()->previousButton(), view->controls()->playButton(),
                                                      view->controls()->nextButton(), view->controls()->slider()})
        EXPECT_FALSE(w->isEnabled());
    // A stand-by range until the length is known; with the facts the maximum becomes the length in
    // milliseconds.
    EXPECT_EQ(view->controls()->slider()->minimum(), 0);
    EXPECT_EQ(view->controls()->slider()->maximum(), 100);
    for (QWidget* w : std::initializer_list<QWidget*>{view->controls()->dividerButton(), view->controls()->sideBySideButton(),
                                                      view->controls()->soundPicker()})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(view->loading());
    // The dialog was not shown, so isVisible would be false for every widget; isVisibleTo asks
    // whether the table would appear once the view does.
    EXPECT_FALSE(view->factsTable()->isVisibleTo(view));
    EXPECT_EQ(view->videoSize(), (SizeD{16, 9}));
    EXPECT_EQ(view->controls()->playButton()->toolTip().toStdString(), english(Chrome::playHelp));
    EXPECT_EQ(view->controls()->previousButton()->toolTip().toStdString(), english(Chrome::previousFrameHelp));
}

TEST_F(VideoComparisonViewTest, TheFactsMarkTheChipsFillTheTableAndTheSpokenValue) {
    struct Case {
        const char* original;
        std::string left, right;
        bool note;
    };
    // The original is marked only when it is HDR, whereas the copy says SDR in both cases; the
    // note below the table goes with the HDR original.
    for (const Case& c : {Case{"hlg.mp4", "Original · HDR", "Share copy · SDR", true},
                          Case{"plain.mp4", "Original", "Share copy · SDR", false}}) {
        SCOPED_TRACE(c.original);
        ready(c.original, "plain-copy.mp4");
        EXPECT_EQ(view->leftChipText().toStdString(), c.left);
        EXPECT_EQ(view->rightChipText().toStdString(), c.right);
        EXPECT_FALSE(view->loading());
        EXPECT_TRUE(view->controls()->playButton()->isEnabled());
        EXPECT_TRUE(view->controls()->slider()->isEnabled());
        // 40 frames at 30 per second: the shorter file, at the copy's rate.
        EXPECT_NEAR(view->pair().timeline().duration, 40 / 30.0, 1e-6);
        // One slider step is a millisecond: 40 / 30 s is 1.3333 s, so 1333 steps.
        EXPECT_EQ(view->controls()->slider()->maximum(), 1333);
        EXPECT_EQ(view->controls()->timeText().toStdString(), "0:00 / 0:01");
        // The divider area takes the original's shape.
        EXPECT_EQ(view->area(), VideoComparisonLayout::fitted({160, 96}, {double(view->row()->width()),
                                                                             double(view->row()->height())}));
        EXPECT_EQ(shown(), std::pair(0, 0));

        QAccessibleInterface* row = accessible();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), english(Chrome::videoComparison));
        EXPECT_EQ(row->text(QAccessible::Value).toStdString(), "50 percent original, 0:00 of 0:01, paused");
        // The row is a single element to a screen reader, so its name, value and actions have to
        // carry everything the painted picture, chips and divider tell.
        EXPECT_EQ(row->childCount(), 0);

        ASSERT_EQ(view->factsTable()->rows().size(), 5u);
        for (VideoFactsRow* line : view->factsTable()->rows()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(line);
            const std::string name = a->text(QAccessible::Name).toStdString();
            EXPECT_EQ(a->childCount(), 0);
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test; the rest of the name is left open for the suffix checked next.
            EXPECT_EQ(name.rfind(line->line().label + ": original " + line->line().original + ", share copy " +
                                     line->line().copy, 0),
                      0u)
                << name;
            // The suffix has 9 characters. The size is checked first because the subtraction is
            // unsigned and would wrap round for a shorter name.
            const bool marked = name.size() > 9 && name.compare(name.size() - 9, 9, ", changed") == 0;
            EXPECT_EQ(marked, line->line().changed()) << name;
            for (QLabel* cell : line->cells()) EXPECT_EQ(cell->textFormat(), Qt::PlainText);
        }
        // The picture line differs (160 × 96 against 96 × 64); the frame rate does not.
        EXPECT_TRUE(view->factsTable()->rows()[1]->line().changed());
        EXPECT_FALSE(view->factsTable()->rows()[2]->line().changed());
        EXPECT_EQ(view->factsTable()->hdrNote() != nullptr, c.note);
        if (c.note) {
            EXPECT_TRUE(view->factsTable()->hdrNote()->wordWrap());
            EXPECT_TRUE(view->factsTable()->hdrNote()->isVisibleTo(view));
        }
    }
}

TEST_F(VideoComparisonViewTest, AccessibleValueFollowsTheDividerLayoutAndZoom) {
    ready("plain.mp4", "plain-copy.mp4");
    QAccessibleInterface* row = accessible();
    QAccessibleActionInterface* actions = row->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QStringList names = actions->actionNames();
    // Must stop the test if it fails, as the entries are read by index below. The list is a copy
    // and keeps the names of this moment, even after the view renames an action.
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names[0].toStdString(), "Play");
    EXPECT_EQ(names[1].toStdString(), "Next frame");
    EXPECT_EQ(names[2].toStdString(), "Previous frame");
    EXPECT_EQ(names[3].toStdString(), "Zoom to 100 percent");

    // Adjusting moves by 0.05 and holds to 0 … 1; 0.999 reads 99 percent.
    struct Step {
        double from;
        bool increase;
        double to;
    };
    // Pressing at a share of the width puts the divider there, and the release ends the drag
    // before the action. Traced: 0.97 + 0.05 is 1.02 and is held to 1, 0.5 - 0.05 is 0.45, and at
    // either end a further step changes nothing.
    for (const Step& s : {Step{1.0, true, 1.0}, {0.0, false, 0.0}, {0.97, true, 1.0}, {0.5, false, 0.45}}) {
        view->press({view->area().width * s.from, 5}, 1);
        view->release();
        actions->doAction(s.increase ? QAccessibleActionInterface::increaseAction()
                                     : QAccessibleActionInterface::decreaseAction());
        EXPECT_NEAR(view->fraction(), s.to, 1e-9) << s.from;
    }
    view->press({view->area().width * 0.999, 5}, 1);
    // 99.9 percent is cut down, not rounded, so 100 is not spoken while a sliver of the copy still
    // shows.
    EXPECT_EQ(row->text(QAccessible::Value).toStdString().rfind("99 percent original, ", 0), 0u);

    // The zoom action is one entry that swaps its name with the state, so its place in the list
    // stays while the text becomes the way back.
    actions->doAction(names[3]);
    ASSERT_TRUE(view->loupe());
    EXPECT_EQ(actions->actionNames()[3].toStdString(), "Fit");
    EXPECT_EQ(row->text(QAccessible::Value).toStdString(), "99 percent original, 0:00 of 0:01, paused, 100 percent zoom");

    // Changing the layout ends the zoom, and the spoken value drops both the percentage and the
    // zoom part, as there is no divider to describe.
    view->controls()->sideBySideButton()->click();
    EXPECT_FALSE(view->loupe());
    EXPECT_EQ(row->text(QAccessible::Value).toStdString(), "side by side, 0:00 of 0:01, paused");
    const double before = view->fraction();
    actions->doAction(QAccessibleActionInterface::increaseAction());
    // Side by side, adjusting must not move the hidden divider, or it would be found elsewhere on
    // return to the divider layout.
    EXPECT_EQ(view->fraction(), before);

    actions->doAction(names[1]);  // next frame
    settle();
    EXPECT_EQ(shown(), std::pair(1, 1));
}

// Keys go through the window as a person types them; those the view does not use reach the dialog.
TEST_F(VideoComparisonViewTest, ArrowsStepBothSidesSpaceTogglesAndUnusedKeysPassOn) {
    ready("plain.mp4", "plain-copy.mp4");
    // The focus is on a combo box on purpose: by itself it would take the arrows to change its
    // choice and the space bar to open its list, so the view has to get these keys first.
    QWidget* focus = view->controls()->soundPicker();
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Right);
    settle();
    QTest::keyClick(focus, Qt::Key_Right);
    settle();
    EXPECT_EQ(shown(), std::pair(2, 2));
    QTest::keyClick(focus, Qt::Key_Left);
    settle();
    EXPECT_EQ(shown(), std::pair(1, 1));
    // The combo box kept its choice: the arrows were the view's.
    EXPECT_EQ(view->controls()->soundPicker()->currentIndex(), 0);

    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_TRUE(view->pair().isPlaying());
    QTest::qWait(150);
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_FALSE(view->pair().isPlaying());
    settle();
    // How far 150 ms of playback gets depends on the machine, so the two sides are compared with
    // each other and not with a fixed frame.
    const auto [o, c] = shown();
    EXPECT_EQ(o, c);

    // With a modifier held the view takes nothing.
    const double at = view->pair().time();
    QTest::keyClick(focus, Qt::Key_Right, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(view->pair().time(), at);

    // The return value tells whether the view used the key; false is what lets it travel on to the
    // dialog.
    EXPECT_FALSE(view->key(ComparisonSurface::Key::up));
    EXPECT_FALSE(view->key(ComparisonSurface::Key::down));

    // Escape ends the zoom first; without one it closes the dialog.
    view->toggleZoom(std::nullopt);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(view->loupe());
    EXPECT_TRUE(host->isVisible());
    // With no zoom left to end, the key reaches the dialog, whose own answer to Escape is to
    // close.
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(host->isVisible());
}

TEST_F(VideoComparisonViewTest, DoubleClickZoomsAtThePointerAndPanScrollAndEscapeFollow) {
    // A small window: the 640 × 384 picture is fitted well below its size.
    ready("large.mp4", "large-copy.mp4", {460, 420});
    const QRectF fitted = picture();
    ASSERT_LT(fitted.width(), 640);
    // Mouse events are sent at whole points, so the position is rounded first and the expected
    // pixel is worked out from the rounded one. The scale turns points into video pixels: were the
    // picture fitted to 320 wide, it would be 2, and a point 96 from the left edge would lie on
    // pixel 192.
    const QPoint at(static_cast<int>(fitted.x() + fitted.width() * 0.3), static_cast<int>(fitted.y() + fitted.height() * 0.6));
    const double scale = 640 / fitted.width();
    const QPointF pixel(scale * (at.x() - fitted.x()), scale * (at.y() - fitted.y()));
    // As a person double-clicks: the first click already moves the divider to the pointer.
    QTest::mouseClick(view->surface(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->surface(), Qt::LeftButton, {}, at);
    // The second press toggles the zoom and opens no drag, so the release that follows has nothing
    // to end and leaves the zoom in place.
    EXPECT_FALSE(view->drag());
    QTest::mouseRelease(view->surface(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(view->loupe());
    EXPECT_DOUBLE_EQ(view->fraction(), at.x() / view->area().width);
    // The same video pixel stays under the pointer, to the rounding of the origin.
    const QRectF zoomed = picture();
    EXPECT_EQ(zoomed.size(), QSizeF(640, 384));
    // At 100 percent one point is one video pixel, so the pointer's distance from the picture's
    // corner is the pixel under it.
    EXPECT_NEAR(at.x() - zoomed.x(), pixel.x(), 0.5);
    EXPECT_NEAR(at.y() - zoomed.y(), pixel.y(), 0.5);
    EXPECT_EQ(view->zoomButton()->text().toStdString(), "Fit");
    // The first click left the divider under the pointer, hence the resize cursor there; 60 points
    // further is well outside its grip, so a press there would pan.
    EXPECT_EQ(view->cursor(at), Qt::SizeHorCursor);
    const QPoint away = at + QPoint(60, 0);
    EXPECT_EQ(view->cursor(away), Qt::OpenHandCursor);

    // A press away from the divider pans: the picture follows the pointer.
    const Loupe before = *view->loupe();
    QTest::mousePress(view->surface(), Qt::LeftButton, {}, away);
    EXPECT_EQ(view->cursor(away), Qt::ClosedHandCursor);
    QTest::mouseMove(view->surface(), away + QPoint(-30, -20));
    QTest::mouseRelease(view->surface(), Qt::LeftButton, {}, away + QPoint(-30, -20));
    // The origin is the picture point at the viewport's corner, so it moves against the pointer: a
    // drag by -30, -20 adds 30 and 20. The exact figures hold because the zoom began away from the
    // picture's edges, where the origin would be held back.
    EXPECT_EQ(view->loupe()->origin, (PointD{before.origin.x + 30, before.origin.y + 20}));
    EXPECT_FALSE(view->drag());

    // Scrolling moves it too, and only while zoomed.
    EXPECT_TRUE(view->scroll(QSizeF(12, -7)));
    EXPECT_EQ(view->loupe()->origin, (PointD{before.origin.x + 30 - 12, before.origin.y + 20 + 7}));
    // Held inside the picture: a huge scroll stops at its edge.
    view->scroll(QSizeF(-5000, -5000));
    // The largest origin is the picture's size less the viewport's: a viewport 440 wide would stop
    // at 640 - 440 = 200.
    EXPECT_EQ(view->loupe()->origin,
              (PointD{640 - view->loupe()->viewport.width, 384 - view->loupe()->viewport.height}));

    EXPECT_TRUE(view->key(ComparisonSurface::Key::escape));
    EXPECT_FALSE(view->loupe());
    // Once fitted, scrolling and Escape both report that they were not used.
    EXPECT_FALSE(view->scroll(QSizeF(12, 7)));
    EXPECT_FALSE(view->key(ComparisonSurface::Key::escape));
    EXPECT_EQ(picture(), fitted);
}

TEST_F(VideoComparisonViewTest, ZoomedResizingKeepsThePictureCentred) {
    ready("large.mp4", "large-copy.mp4", {460, 420});
    view->toggleZoom(std::nullopt);
    // Moves off the middle first, so that merely centring the whole picture again would not pass.
    // The new viewport is at most 560 wide, which leaves at least 80 of the 640 pixels to travel,
    // 40 each way, so this shift can outlast the resize.
    view->scroll(QSizeF(-40, 0));
    const Loupe before = *view->loupe();
    const QPointF centre(before.origin.x + before.viewport.width * 0.5, before.origin.y + before.viewport.height * 0.5);
    host->resize(560, 500);
    // The resize reaches the view through the event loop, so the test waits for the viewport
    // itself to change; comparing earlier would see the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(view->loupe()->viewport == before.viewport); }, kDeadline));
    const Loupe after = *view->loupe();
    // The viewport follows the area; the same picture point stays in the middle.
    EXPECT_EQ(after.viewport, view->area());
    EXPECT_NEAR(after.origin.x + after.viewport.width * 0.5, centre.x(), 1.0);
    EXPECT_NEAR(after.origin.y + after.viewport.height * 0.5, centre.y(), 1.0);
}

TEST_F(VideoComparisonViewTest, SideBySideZoomFromTheRightHalfIsTheSamePlaceOfTheLeft) {
    ready("large.mp4", "large-copy.mp4", {620, 420});
    view->controls()->sideBySideButton()->click();
    ASSERT_EQ(view->mode(), Mode::sideBySide);
    const SizeD area = view->area();
    // Each half is rounded down to whole points and the right one ends at the area's edge. With an
    // area 601 wide the halves are 300, the right one starts at 301 and one point lies between
    // them; that start is the shift from a place on the left to its counterpart.
    const double half = std::floor(area.width * 0.5);
    const QPointF left(half * 0.4, area.height * 0.5);
    const QPointF right = left + QPointF(area.width - half, 0);
    view->press(right, 2);
    ASSERT_TRUE(view->loupe());
    const Loupe fromRight = *view->loupe();
    EXPECT_EQ(fromRight.viewport, (SizeD{half, area.height}));
    // The second double press only returns to the fitted state, so that the one on the left starts
    // from the same state as the first on the right did.
    view->press(right, 2);
    EXPECT_FALSE(view->loupe());
    view->press(left, 2);
    EXPECT_EQ(*view->loupe(), fromRight);

    // Side by side every single press pans; the divider never moves.
    const double fraction = view->fraction();
    view->press({10, 10}, 1);
    EXPECT_TRUE(std::holds_alternative<VideoComparisonView::Pan>(*view->drag()));
    view->release();
    EXPECT_EQ(view->fraction(), fraction);

    // The zoom button: half the width by the full height, the picture's centre kept.
    view->toggleZoom(std::nullopt);
    // The call before this ended the zoom left from the double press, so the button starts a new
    // one, which has no pointer to go by.
    view->zoomButton()->click();
    ASSERT_TRUE(view->loupe());
    EXPECT_EQ(view->loupe()->viewport, (SizeD{half, area.height}));
    // Any change of layout ends the zoom.
    view->controls()->dividerButton()->click();
    EXPECT_EQ(view->mode(), Mode::divider);
    EXPECT_FALSE(view->loupe());
}

TEST_F(VideoComparisonViewTest, DividerPressDragAndTheGripWhileZoomed) {
    ready("large.mp4", "large-copy.mp4", {460, 420});
    const double width = view->area().width;
    // Not zoomed: a press anywhere moves the divider under the pointer, and the cursor says so.
    QTest::mousePress(view->surface(), Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_DOUBLE_EQ(view->fraction(), 40 / width);
    EXPECT_EQ(view->cursor({200, 10}), Qt::SizeHorCursor);
    QTest::mouseMove(view->surface(), QPoint(static_cast<int>(width) - 20, 30));
    EXPECT_DOUBLE_EQ(view->fraction(), (width - 20) / width);
    QTest::mouseRelease(view->surface(), Qt::LeftButton, {}, QPoint(static_cast<int>(width) - 20, 30));
    EXPECT_FALSE(view->drag());
    // Past the edges the fraction holds to 0 … 1.
    view->press({60, 10}, 1);
    // Moves go on being reported outside the area while the button is held, so the fraction is
    // limited in the drag and not by where the pointer can be.
    view->move({-50, 10});
    EXPECT_EQ(view->fraction(), 0);
    view->move({width + 50, 10});
    EXPECT_EQ(view->fraction(), 1);
    view->release();
    EXPECT_FALSE(view->showsRightChip());
    // Brings the divider back from the edge, so that the presses on either side of it below fall
    // inside the area.
    view->press({width * 0.5, 10}, 1);
    view->release();

    view->toggleZoom(std::nullopt);
    ASSERT_TRUE(view->loupe());
    const double line = width * view->fraction();
    struct Case {
        double offset;
        bool grabs;
    };
    // While zoomed the divider can be grabbed up to and including 14 points to either side; half a
    // point more and the press pans.
    for (const Case& c : {Case{14, true}, {-14, true}, {14.5, false}, {-14.5, false}, {0, true}}) {
        SCOPED_TRACE(c.offset);
        const double fraction = view->fraction();
        view->press({line + c.offset, 50}, 1);
        ASSERT_TRUE(view->drag());
        EXPECT_EQ(std::holds_alternative<VideoComparisonView::DividerDrag>(*view->drag()), c.grabs);
        EXPECT_EQ(view->cursor({line + c.offset, 50}), c.grabs ? Qt::SizeHorCursor : Qt::ClosedHandCursor);
        if (!c.grabs) {
            EXPECT_EQ(view->fraction(), fraction);
        }
        view->release();
        // Still zoomed, so this works only if it grabs the divider. It does: a grab above leaves
        // the line at most 14 points from the middle, just within the grip, and a pan leaves it
        // where it was.
        view->press({width * 0.5, 50}, 1);  // back to the middle for the next case
        view->release();
    }
    // A triple click counts as a single press.
    view->press({line, 50}, 3);
    // A double press would have ended the zoom, so its survival shows the third click was not
    // taken for one.
    EXPECT_TRUE(view->loupe());
    view->release();
}

TEST_F(VideoComparisonViewTest, ChipsFadeAtTheDividerEdgesOnlyInTheDividerLayout) {
    open("plain.mp4", "plain-copy.mp4", {820, 560}, false);
    struct Case {
        Mode mode;
        double fraction;
        bool left, right;
    };
    // The limits belong to the hidden side: the left chip is gone at 0.08 and back at 0.0801, the
    // right one gone at 0.92 and back at 0.9199. Side by side each chip has its own half, so even
    // 0 and 1 hide neither.
    for (const Case& c : {Case{Mode::divider, 0.08, false, true}, {Mode::divider, 0.0801, true, true},
                          {Mode::divider, 0.92, true, false}, {Mode::divider, 0.9199, true, true},
                          {Mode::sideBySide, 0.0, true, true}, {Mode::sideBySide, 1.0, true, true}}) {
        SCOPED_TRACE(c.fraction);
        view->setMode(c.mode);
        view->setFraction(c.fraction);
        EXPECT_EQ(view->showsLeftChip(), c.left);
        EXPECT_EQ(view->showsRightChip(), c.right);
    }
}

TEST_F(VideoComparisonViewTest, TheSliderScrubsForEachMoveAndEndsOnOneFrame) {
    ready("plain.mp4", "plain-copy.mp4");
    VideoTimelineSlider* slider = view->controls()->slider();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(slider);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Position");
    EXPECT_EQ(a->text(QAccessible::Value).toStdString(), "0:00 of 0:01");

    // The slider's own way of filling this option is protected, so it is filled by hand. The style
    // needs it to say where the handle is, since a press on the groove may page or jump instead of
    // starting a drag.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    ASSERT_TRUE(slider->isSliderDown());
    // Goes back once, from 90 to 60, so that following the handle in both directions is covered.
    // The time is the unsnapped slider position until the button is released.
    for (int dx : {40, 90, 60, 150}) {
        QTest::mouseMove(slider, handle.center() + QPoint(dx, 0));
        EXPECT_TRUE(view->pair().scrubbing());
        EXPECT_DOUBLE_EQ(view->pair().time(), slider->sliderPosition() / 1000.0);
    }
    const double scrubbed = view->pair().time();
    // Frame 0 would make the snapping checks below pass without proving anything.
    ASSERT_GT(scrubbed, 0.1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center() + QPoint(150, 0));
    EXPECT_FALSE(view->pair().scrubbing());
    settle();
    const VideoTimeline& t = view->pair().timeline();
    EXPECT_DOUBLE_EQ(view->pair().time(), t.snapped(scrubbed));
    EXPECT_EQ(shown(), std::pair(int(t.frame(scrubbed)), int(t.frame(scrubbed))));

    // A keyboard step of the slider is whole at once: no scrub is left open.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_FALSE(view->pair().scrubbing());
    settle();
    EXPECT_EQ(shown(), std::pair(0, 0));

    // Playing, the periodic update moves the slider without scrubbing, which would pause.
    view->togglePlayback();
    // Past 0.1 s the slider can have been moved only by playback, as nothing touches it here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() > 100; }, kDeadline));
    EXPECT_TRUE(view->pair().isPlaying());
    EXPECT_EQ(view->controls()->playButton()->accessibleName().toStdString(), "Pause");
    view->togglePlayback();
    EXPECT_FALSE(view->pair().isPlaying());
}

TEST_F(VideoComparisonViewTest, UnavailableShowsOnlyThePlaceholderWithItsSentence) {
    struct Case {
        const char* name;
        const char* original;
        const char* copy;
        Chrome sentence;
    };
    // Makes sure the first case's file is absent; removing one that does not exist is no error.
    std::filesystem::remove(at("gone.mp4"));
    for (const Case& c : {Case{"original removed", "gone.mp4", "plain-copy.mp4", Chrome::videoOriginalMissing},
                          Case{"original's facts unreadable", "no-length.mp4", "plain-copy.mp4", Chrome::videoCouldNotRead},
                          Case{"copy's facts unreadable", "plain.mp4", "no-length.mp4", Chrome::videoCouldNotRead},
                          Case{"neither readable", "no-length.mp4", "no-length.mp4", Chrome::videoCouldNotRead}}) {
        SCOPED_TRACE(c.name);
        // Not the waiting helper used elsewhere: the facts never come in these cases, so it would
        // run into its deadline.
        open(c.original, c.copy);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->pair().error().has_value(); }, kDeadline));
        QTest::qWait(200);  // whatever else was on its way arrives and changes nothing
        EXPECT_EQ(*view->pair().error(), english(c.sentence));
        EXPECT_TRUE(view->placeholder()->isVisible());
        EXPECT_EQ(view->placeholderSentence()->text().toStdString(), english(c.sentence));
        EXPECT_FALSE(view->surface()->isVisible());
        EXPECT_FALSE(view->zoomButton()->isVisible());
        EXPECT_FALSE(view->players()->isVisible());
        EXPECT_TRUE(view->controls()->slider()->isVisible());
        EXPECT_FALSE(view->facts());
        // No facts and not loading together mean the view has given up, unlike the state before
        // the facts arrive.
        EXPECT_FALSE(view->loading());
        // For good 16:9.
        EXPECT_EQ(view->area(), VideoComparisonLayout::fitted({16, 9}, {double(view->row()->width()),
                                                                           double(view->row()->height())}));
        QAccessibleInterface* row = accessible();
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), english(Chrome::videoUnavailable));
        EXPECT_EQ(row->text(QAccessible::Value).toStdString(), english(c.sentence));
        EXPECT_EQ(row->actionInterface()->actionNames().size(), 6);
    }
    // A sentence is shown as written, never as markup.
    view->pair().fail("<b>not bold</b>");
    // This is still the view of the last case, which had failed already, so a later failure
    // replaces the sentence on show.
    EXPECT_EQ(view->placeholderSentence()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->placeholderSentence()->text().toStdString(), "<b>not bold</b>");
}

TEST_F(VideoComparisonViewTest, ClosingWhileTheFactsLoadStoresNothingAndStopsThePlayers) {
    open("plain.mp4", "plain-copy.mp4");
    host->hide();
    // The premise of the test: had the facts arrived before the dialog was hidden, the checks
    // below would say nothing about late ones.
    ASSERT_FALSE(view->facts());
    QTest::qWait(500);  // the facts have long been read by now
    EXPECT_FALSE(view->facts());
    EXPECT_FALSE(view->pair().error());
    EXPECT_FALSE(view->pair().isPlaying());
    // Stopped for good: the shared position no longer follows the players, even when they are started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pair().isReady(); }, kDeadline));
    // The timeline normally comes with the facts, which were dropped, so it is set by hand;
    // without a length, a position that stays at 0 would prove nothing.
    view->pair().setTimeline(VideoTimeline(40 / 30.0, 30));
    view->pair().play();
    QTest::qWait(400);
    EXPECT_EQ(view->pair().time(), 0);
}

}  // namespace
}  // namespace zendry
