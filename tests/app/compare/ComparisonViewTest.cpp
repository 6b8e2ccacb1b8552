/*
 * Builds a ComparisonView in a real window, feeds it mouse, wheel, key and accessibility input,
 * and checks the state it ends in: the divider's fraction, the loupe, the page index and the
 * decoded crops. The view starts in fit mode with the divider at 0.5, and zooming gives it a loupe
 * whose origin is the image pixel at the viewport's top left. Pairs mostly come from images in
 * memory; one test decodes real JPEGs. Crops arrive through the event loop, so a test that needs
 * them must wait before it reads them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "CompareFixtures.hpp"
#include "app/compare/ComparePainting.hpp"
#include "app/compare/ComparisonView.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "platform/image/ImageSource.hpp"

namespace zendry {
namespace {

using Key = ComparisonSurface::Key;
using comparetest::TempDir;
namespace ti = testimages;

// A pair whose whole picture is `pixels`, with small previews: no files needed.
ComparisonPair renderedPair(QSize pixels, QSize preview = {400, 300}) {
    // Both sides get the same plain picture, since the tests that use it look at geometry and
    // state and not at pixels. The sources carry the full size, so 800 × 600 pixels in a 400 × 300
    // view are fitted at half size whatever the previews measure.
    QImage big(pixels, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    QImage small(preview, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    ComparisonPair pair;
    pair.original = small;
    pair.compressed = small;
    pair.originalSource = LoupeSource{LoupeSource::Rendered{big}};
    pair.compressedSource = LoupeSource{LoupeSource::Rendered{big}};
    return pair;
}

// A window holding the view, and a line edit of the same window that can hold the focus.
struct Window {
    // The layout hands the view and the line edit to this window as children, so the window
    // deletes them and the two pointers last as long as the fixture does.
    QWidget window;
    ComparisonView* view;
    QLineEdit* edit;
    explicit Window(ComparisonPair pair, QSize viewSize = {400, 300}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view = new ComparisonView;
        // The fixed size is what lets tests turn points into fractions: in a view 400 wide, a
        // press at x 100 means 100 / 400 = 0.25. The line edit sits below the view and takes none
        // of its area.
        view->setFixedSize(viewSize);
        view->setPair(std::move(pair));
        view->setTitles("Original", "WebP");
        edit = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(edit);
        window.show();
        // Activation is only asked for here, and the wait below is for exposure. A test that
        // depends on the window being active, as window shortcuts do, has to wait for that itself.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// Sends the event straight to the widget and returns once it is handled. No hit test is made, so a
// position outside the widget arrives as it stands, which the test of a drag past the edges needs.
void sendMouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Polls a condition for at most `ms` milliseconds. The pause between checks runs the event loop,
// without which results posted back to the main thread would never arrive.
template <typename Done>
bool waitFor(Done done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(10);
    // Asked once more after the loop, so a condition that comes true during the last pause still
    // counts.
    return done();
}

// The divider shows on a white page as on a black one: a white line edged in black at 115/255 either side
// (over white 255 × (1 − 115/255) = 140; over black the line's own 255).
TEST(ComparisonViewTest, TheDividerShowsOnWhiteAndOnBlack) {
    // At position 50 the white line covers columns 49 and 50, and the dark edges fall on 48 and
    // 51. On a black page the edge adds nothing, so the grey expected there is 0.
    for (const QColor& page : {QColor(Qt::white), QColor(Qt::black)}) {
        SCOPED_TRACE(page.name().toStdString());
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(page);
        QPainter painter(&image);
        drawDivider(painter, QRectF(0, 0, 100, 100), 50);
        painter.end();
        EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(49, 10), QColor(Qt::white));
        const QColor edge = image.pixelColor(48, 10);
        EXPECT_NEAR(qGray(edge.rgb()), page == Qt::white ? 140 : 0, 2);
        EXPECT_NEAR(qGray(image.pixelColor(51, 10).rgb()), qGray(edge.rgb()), 1);
    }
}

// The picture fills the view exactly, so the fraction is x / 400. The drag goes on past both sides
// of the surface, and −40 and 460 must stop at 0 and 1 instead of giving −0.1 and 1.15.
TEST(ComparisonViewTest, APressInFitModeMovesTheDividerAndADragStopsAtTheEdges) {
    Window w(renderedPair({800, 600}));
    ComparisonSurface* s = w.view->surface();
    ASSERT_EQ(s->size(), QSize(400, 300));
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.25);
    sendMouse(s, QEvent::MouseMove, {-40, 150}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.0);
    sendMouse(s, QEvent::MouseMove, {460, 150}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 1.0);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(399, 150));
    EXPECT_FALSE(w.view->drag());
}

// The loupe's origin follows from the pointer: pixel (200, 300) has to stay under (100, 150), so
// the origin is (100, 150). A second double click leads back to fit mode.
TEST(ComparisonViewTest, ADoubleClickZoomsToOneToOneKeepingThePixelUnderThePointer) {
    Window w(renderedPair({800, 600}));
    int changes = 0;
    QObject::connect(w.view, &ComparisonView::comparisonChanged, [&] { ++changes; });
    // The first click of a double click is a press of its own.
    QTest::mouseClick(w.view->surface(), Qt::LeftButton, {}, QPoint(100, 150));
    QTest::mouseDClick(w.view->surface(), Qt::LeftButton, {}, QPoint(100, 150));
    const auto& loupe = w.view->comparison().loupe;
    ASSERT_TRUE(loupe);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.25);  // the first click was a press
    EXPECT_EQ(loupe->viewport, (SizeD{400, 300}));
    // Fitted at half size, the pixel under (100, 150) was (200, 300); it still is.
    EXPECT_EQ((PointD{loupe->origin.x + 100, loupe->origin.y + 150}), (PointD{200, 300}));
    // At least one change for the press that moved the divider and one for the zoom. More are
    // allowed, so the test does not fix how often the view reports.
    EXPECT_GE(changes, 2);
    // The crops have to be there before the view goes back to fit mode. Otherwise the last check
    // would pass without showing that leaving the zoom drops them.
    ASSERT_TRUE(waitFor([&] { return w.view->crops().has_value(); }));
    QTest::mouseDClick(w.view->surface(), Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_FALSE(w.view->comparison().loupe);
    EXPECT_FALSE(w.view->crops());
}

// Separates the two drags a press can start in zoom mode. The divider begins at 0.5 × 400 = 200,
// so a press at 214 is exactly 14 away and still grabs it.
TEST(ComparisonViewTest, InZoomModeTheDividerIsGrabbedWithinFourteenPoints) {
    Window w(renderedPair({800, 600}));
    w.view->toggleZoom();
    ASSERT_TRUE(w.view->comparison().loupe);
    EXPECT_EQ(w.view->cursor({200 + 14, 20}), Qt::SplitHCursor);
    w.view->press({200 + 14, 20}, 1);
    EXPECT_TRUE(std::holds_alternative<ComparisonView::DividerDrag>(*w.view->drag()));
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 214.0 / 400);  // grabbed, it jumps to the pointer
    w.view->release();
    // The first press moved the divider, so the next distance is measured from here: 214 + 14.5 =
    // 228.5 is just out of reach and starts a pan.
    const double divider = 214;
    const Loupe before = *w.view->comparison().loupe;
    w.view->press({divider + 14.5, 20}, 1);
    ASSERT_TRUE(std::holds_alternative<ComparisonView::Pan>(*w.view->drag()));
    EXPECT_EQ(w.view->cursor({divider + 60, 20}), Qt::ClosedHandCursor);
    // The pointer goes from (228.5, 20) to (218.5, 30). The origin moves the opposite way, by +10
    // and −10, because the picture has to stay under the pointer.
    w.view->move({divider + 4.5, 30});  // dragged 10 left and 10 down: the picture follows
    EXPECT_EQ(w.view->comparison().loupe->origin, (PointD{before.origin.x + 10, before.origin.y - 10}));
    w.view->release();
    EXPECT_EQ(w.view->cursor({divider + 60, 20}), Qt::OpenHandCursor);
    // Back in fit mode the split cursor shows even 60 points from the divider, as a press anywhere
    // on the surface moves it there.
    w.view->fit();
    EXPECT_EQ(w.view->cursor({divider + 60, 20}), Qt::SplitHCursor);
}

// The surface gives up a corner of 76 × 42 points at the bottom right. In a 400 × 300 view that is
// the part with x above 324 and y above 258.
TEST(ComparisonViewTest, TheCornerIsLeftToTheZoomButton) {
    Window w(renderedPair({800, 600}));
    ComparisonSurface* s = w.view->surface();
    struct Case {
        QPoint p;
        bool surface;
    };
    // A point belongs to the corner only when both coordinates are past their limits. (324, 290)
    // and (390, 258) each lie on one limit and stay with the surface, while (325, 259) is the
    // first point past both.
    for (const Case& c : {Case{{390, 290}, false}, Case{{324, 290}, true}, Case{{390, 258}, true}, Case{{325, 259}, false}})
        EXPECT_EQ(s->hits(c.p), c.surface) << c.p.x() << "," << c.p.y();
    // A click finds its widget as the window finds it, through the surface's mask.
    const QPoint buttonCentre = w.view->zoomButton()->geometry().center();
    // Makes sure the button's centre lies inside the corner, so that finding the button there says
    // something about the surface's mask.
    ASSERT_TRUE(buttonCentre.x() > 400 - 76 && buttonCentre.y() > 300 - 42);
    EXPECT_EQ(w.view->childAt(buttonCentre), w.view->zoomButton());
    EXPECT_EQ(w.view->childAt(QPoint(324, 290)), s);
    EXPECT_EQ(w.view->childAt(QPoint(392, 295)), nullptr);  // the open corner around the button: the view itself
    // The last column of the surface still works as part of the divider's track: 324 / 400 = 0.81.
    QTest::mouseClick(w.view->childAt(QPoint(324, 290)), Qt::LeftButton, {}, QPoint(324, 290));
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.81);
    EXPECT_FALSE(w.view->comparison().loupe);
    // The zoom button changes the mode alone. The fraction stays at 0.81, which shows that the
    // click did not reach the surface below as well.
    QTest::mouseClick(w.view->zoomButton(), Qt::LeftButton);
    EXPECT_TRUE(w.view->comparison().loupe);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.81);
    EXPECT_EQ(w.view->zoomButton()->text(), "Fit");
}

// Records the wheel events that reach it, as an enclosing scroll area would.
class WheelSink : public QWidget {
public:
    int wheels = 0;

protected:
    // Accepting the event ends its way up here, so each wheel event the view hands on is counted
    // once.
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
};

// In fit mode the view must let the wheel through, or a scroll area around it would stop whenever
// the pointer crossed the picture. In zoom mode it uses the event and nothing reaches the parent.
TEST(ComparisonViewTest, WheelAndTrackpadDeltasPanOnlyInZoomMode) {
    WheelSink sink;
    // There is no layout in this test: the sink owns the view as its child, and both are sized by
    // hand so that they overlap exactly.
    auto* view = new ComparisonView(&sink);
    view->setPair(renderedPair({1600, 1200}));
    view->resize(400, 300);
    sink.resize(400, 300);
    sink.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));
    auto wheel = [&](QPoint pixel, QPoint angle) {
        QWheelEvent e(QPointF(50, 50), view->surface()->mapToGlobal(QPointF(50, 50)), pixel, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);  // only the system's own wheel events travel up
        // Goes in through notify, because sendEvent would clear the spontaneous flag that has just
        // been set, and the event would then stop at the surface.
        qApp->notify(view->surface(), &e);
    };
    wheel({}, {0, -120});
    EXPECT_EQ(sink.wheels, 1);  // not used in fit mode: handed on
    // Zooming at the middle of the view lands in the middle of the picture, so the small pans that
    // follow are not stopped by an edge.
    view->zoom({200, 150}, {400, 300});
    const PointD start = view->comparison().loupe->origin;
    wheel({}, {0, -120});  // one notch of a line-based wheel: 10 points
    EXPECT_EQ(view->comparison().loupe->origin, (PointD{start.x, start.y + 10}));
    // The pixel delta (3, −7) is used and the angle delta of the same event ignored. On top of the
    // first 10 points, y comes to 10 + 7 = 17; adding both deltas would have given 27.
    wheel({3, -7}, {0, -120});  // a trackpad's own pixels win
    EXPECT_EQ(view->comparison().loupe->origin, (PointD{start.x - 3, start.y + 17}));
    EXPECT_EQ(sink.wheels, 1);
}

// The view takes arrow keys while the line edit has the focus. Each step is 0.05: Left and Down
// lower the fraction, Up raises it, and 0.98 + 0.05 stops at 1.0.
TEST(ComparisonViewTest, KeysInFitMode) {
    Window w(renderedPair({800, 600}));
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.45);
    QTest::keyClick(w.edit, Qt::Key_Left, Qt::KeypadModifier);  // arrows carry the keypad flag
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.4);
    // With one of these modifiers held the arrow is not the view's, so the fraction stays where it
    // was. The keypad flag above is the exception, since it does not stand for a key the user
    // holds.
    for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        QTest::keyClick(w.edit, Qt::Key_Up, held);
        EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.4) << held;
    }
    QTest::keyClick(w.edit, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.35);
    PreviewComparison c = w.view->comparison();
    c.fraction = 0.98;
    w.view->setComparison(c);
    QTest::keyClick(w.edit, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 1.0);
    // Space and Escape are not used: the focused field gets the space.
    QTest::keyClick(w.edit, Qt::Key_Space);
    QTest::keyClick(w.edit, Qt::Key_Escape);
    EXPECT_EQ(w.edit->text(), " ");

    // With more than one page, Left and Right turn pages and no longer move the divider. The index
    // counts from 0, so three steps right in three pages stop at 2, and the fraction stays at 1.0
    // throughout.
    c = w.view->comparison().counting(3);
    w.view->setComparison(c);
    QTest::keyClick(w.edit, Qt::Key_Right);
    QTest::keyClick(w.edit, Qt::Key_Right);
    QTest::keyClick(w.edit, Qt::Key_Right);
    EXPECT_EQ(w.view->comparison().pages, (PageStepper{2, 3}));
    QTest::keyClick(w.edit, Qt::Key_Left);
    EXPECT_EQ(w.view->comparison().pages, (PageStepper{1, 3}));
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 1.0);
}

// A step is a quarter of the viewport along its own axis: 800 / 4 = 200 across and 600 / 4 = 150
// down. The picture is 3200 × 2400, so there is room for both steps.
TEST(ComparisonViewTest, KeysInZoomModePanByAQuarterViewport) {
    Window w(renderedPair({3200, 2400}), {800, 600});
    w.view->zoom({0, 0}, {800, 600});
    ASSERT_EQ(w.view->comparison().loupe->origin, (PointD{0, 0}));
    w.view->setComparison(w.view->comparison().counting(4));
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_Right);
    QTest::keyClick(w.edit, Qt::Key_Down);
    EXPECT_EQ(w.view->comparison().loupe->origin, (PointD{200, 150}));
    EXPECT_EQ(w.view->comparison().pages.index, 0);  // never turns pages in zoom mode
    // The first Up takes y from 150 to 0. The second would make it −150 and is held at the top
    // edge, while x keeps its 200.
    QTest::keyClick(w.edit, Qt::Key_Up);
    QTest::keyClick(w.edit, Qt::Key_Up);
    EXPECT_EQ(w.view->comparison().loupe->origin, (PointD{200, 0}));  // as far as the picture allows
    QTest::keyClick(w.edit, Qt::Key_Space);
    EXPECT_EQ(w.edit->text(), " ");
    QTest::keyClick(w.edit, Qt::Key_Escape);
    EXPECT_FALSE(w.view->comparison().loupe);
}

// Escape has two possible takers here. While a loupe is up, the view must get the key before the
// window's shortcut does, or a dialog with an Escape shortcut would close when the user only
// wanted to leave the zoom.
TEST(ComparisonViewTest, EscapeInZoomModeComesBeforeTheWindowsShortcutsButNotInFitMode) {
    Window w(renderedPair({800, 600}));
    int shortcuts = 0;
    // Declared after `w`, so it is destroyed before its parent window. In the other order the
    // window would try to delete an object that lives on the stack.
    QShortcut shortcut(QKeySequence(Qt::Key_Escape), &w.window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    // A window shortcut fires only in the active window. Without this wait the count could stay at
    // 0 for a reason that has nothing to do with the view.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.edit->setFocus();
    w.view->toggleZoom();
    QTest::keyClick(w.edit, Qt::Key_Escape);
    EXPECT_FALSE(w.view->comparison().loupe);
    EXPECT_EQ(shortcuts, 0);
    QTest::keyClick(w.edit, Qt::Key_Escape);
    EXPECT_EQ(shortcuts, 1);
}

// The view answers keys sent to other widgets of its window, so it has to know when to keep out:
// when the key goes to another window, and while a modal dialog is open over its own.
TEST(ComparisonViewTest, KeysPassOnUnderAModalDialogAndInOtherWindows) {
    Window w(renderedPair({800, 600}));
    QLineEdit other;
    other.show();
    QTest::keyClick(&other, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.5);
    QDialog dialog(&w.window);
    dialog.setModal(true);
    // Shown with show() and not exec(), which would block here in an event loop of its own before
    // the next key could be sent.
    dialog.show();
    QTest::keyClick(w.edit, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.5);
    dialog.hide();
    QTest::keyClick(w.edit, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.45);
}

// Screen readers get the divider as a value in whole percent. The fraction is cut and not rounded:
// 0.375 reads as 37, and 0.425 after one step of 0.05 reads as 42.
TEST(ComparisonViewTest, TheDividerReadsItsShareAndAdjustsForAssistiveTechnology) {
    Window w(renderedPair({800, 600}));
    PreviewComparison c = w.view->comparison();
    c.fraction = 0.375;
    w.view->setComparison(c);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.view);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), "Comparison divider");
    EXPECT_EQ(a->text(QAccessible::Value), "37 percent original");
    ASSERT_TRUE(a->valueInterface());
    EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 37);  // whole percent, as spoken
    EXPECT_EQ(a->text(QAccessible::Description), "37 percent original");
    // The same sentence is offered as value, description and text, and an end of −1 asks for all
    // of it. A change of wording has to reach all three.
    ASSERT_TRUE(a->textInterface());
    EXPECT_EQ(a->textInterface()->text(0, -1), "37 percent original");
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_TRUE(actions);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.425);
    // The zoom action is named after what it will do next, so its name changes with the mode. Code
    // that looks for it by name must expect both.
    EXPECT_TRUE(actions->actionNames().contains("Zoom to 100 percent"));
    actions->doAction("Zoom to 100 percent");
    ASSERT_TRUE(w.view->comparison().loupe);
    EXPECT_EQ(a->text(QAccessible::Value), "42 percent original, 100 percent zoom");
    EXPECT_TRUE(actions->actionNames().contains("Fit"));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.375);
    EXPECT_TRUE(w.view->comparison().loupe);  // adjusting leaves the loupe alone
}

// Each pill goes when its own side becomes narrow: the original's at a fraction of 0.08 or less,
// the copy's at 0.92 or more. The limits themselves already hide the pill, so the cases stand on a
// limit and just inside it.
TEST(ComparisonViewTest, PillsHideAtTheEdgesInclusive) {
    Window w(renderedPair({800, 600}));
    struct Case {
        double fraction;
        bool original, copy;
    };
    for (const Case& c : {Case{0.08, false, true}, Case{0.0801, true, true}, Case{0.92, true, false}, Case{0.9199, true, true}}) {
        PreviewComparison p = w.view->comparison();
        p.fraction = c.fraction;
        w.view->setComparison(p);
        EXPECT_EQ(w.view->showsOriginalPill(), c.original) << c.fraction;
        EXPECT_EQ(w.view->showsCompressedPill(), c.copy) << c.fraction;
    }
}

// Fitting takes the smaller of 400 / 100 = 4 and 300 / 50 = 6, which gives 400 × 200. The 100
// points of height left over are shared, so the picture starts at y 50.
TEST(ComparisonViewTest, ASmallPictureIsEnlargedToFitAndCentredWhenZoomed) {
    Window w(renderedPair({100, 50}, {100, 50}));
    EXPECT_EQ(w.view->fittedSize({400, 300}), QSizeF(400, 200));
    EXPECT_EQ(w.view->pictureRect(), QRectF(0, 50, 400, 200));
    w.view->toggleZoom();
    // The viewport is the fitted 400 × 200 and not the whole view. The picture is smaller than
    // that, so the origin is negative to centre it: (100 − 400) / 2 = −150 and (50 − 200) / 2 =
    // −75.
    EXPECT_EQ(w.view->comparison().loupe->origin, (PointD{-150, -75}));
    // A view without width has an empty fitted size, as can happen before the first layout.
    EXPECT_EQ(w.view->fittedSize({0, 300}), QSizeF(0, 0));
}

// Resizing moves the origin and not the centre. The origin has to be worked out again from half of
// the new viewport, 100 × 75, or the picture would slide under the user.
TEST(ComparisonViewTest, ResizingInZoomModeKeepsTheCentreOnTheSameImagePoint) {
    Window w(renderedPair({4000, 3000}));
    w.view->zoom({100, 100}, {400, 300});
    const Loupe before = *w.view->comparison().loupe;
    const PointD centre{before.origin.x + 200, before.origin.y + 150};
    // The width now decides the fit: 200 / 4000 = 0.05 is less than 300 / 3000 = 0.1, and 3000 ×
    // 0.05 = 150.
    w.view->setFixedSize(200, 300);  // fitted 200 × 150
    // Gives the event loop time to deliver the resize before the loupe is read again.
    QTest::qWait(20);
    const Loupe after = *w.view->comparison().loupe;
    EXPECT_EQ(after.viewport, (SizeD{200, 150}));
    EXPECT_EQ((PointD{after.origin.x + 100, after.origin.y + 75}), centre);
}

// The crops of real files: decoded off the main thread, kept while they cover the view, drawn at
// one pixel per point over the placeholder; the copy at half size is stretched onto the same area.
TEST(ComparisonViewTest, OneToOneCropsOfRealFilesAreDecodedKeptAndDrawnPixelForPixel) {
    TempDir dir;
    comparetest::writeJpeg(dir / "original.jpg", 1600, 1200, 3);
    comparetest::writeJpeg(dir / "copy.jpg", 800, 600, 3);
    ComparisonPair pair;
    pair.original = *PreviewRenderer::thumbnail(dir / "original.jpg", 400);
    pair.compressed = *PreviewRenderer::thumbnail(dir / "copy.jpg", 400);
    pair.originalSource = *LoupeSource::probe(dir / "original.jpg");
    pair.compressedSource = *LoupeSource::probe(dir / "copy.jpg");
    Window w(pair);
    w.view->zoom({200, 150}, {400, 300});
    // A copy, because the scrolls further down change the view's own loupe while this one has to
    // keep describing the first crops.
    const Loupe loupe = *w.view->comparison().loupe;
    ASSERT_TRUE(waitFor([&] { return w.view->crops().has_value(); }));
    const ComparisonView::Crops& crops = *w.view->crops();
    EXPECT_EQ(crops.pairID, pair.id);
    EXPECT_EQ(crops.rect, loupe.decodeRect());
    // The copy has half as many pixels each way, so its crop of the same area is half as wide and
    // half as high.
    EXPECT_EQ(crops.compressed.size(), QSize(int(crops.rect.width / 2), int(crops.rect.height / 2)));

    const QImage shown = w.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage original = LoupeSource::probe(dir / "original.jpg")->crop({0, 0, 1600, 1200})->convertToFormat(QImage::Format_RGB32);
    const QImage copy = LoupeSource::probe(dir / "copy.jpg")->crop({0, 0, 800, 600})->convertToFormat(QImage::Format_RGB32);
    // These points lie left of the divider at x 200, where the original shows. The origin is (600,
    // 450), so point (40, 200) must show pixel (640, 650).
    for (QPoint p : {QPoint(40, 200), QPoint(150, 250), QPoint(31, 277)})
        EXPECT_EQ(shown.pixel(p), original.pixel(int(loupe.origin.x) + p.x(), int(loupe.origin.y) + p.y())) << p.x();
    // Right of the divider each pixel of the copy covers two points each way, so the position is
    // halved: (371, 251) gives (971, 701) and then pixel (485, 350).
    for (QPoint p : {QPoint(260, 200), QPoint(371, 251)})
        EXPECT_EQ(shown.pixel(p), copy.pixel((int(loupe.origin.x) + p.x()) / 2, (int(loupe.origin.y) + p.y()) / 2)) << p.x();

    // Panning inside the kept crops decodes nothing; beyond them a new decode starts.
    const auto target = w.view->decodeTarget();
    w.view->scroll({-20, 10});
    EXPECT_EQ(w.view->decodeTarget(), target);
    // Far more than the crops reach beyond the view. The target changes at once, but the old crops
    // may still be there, so the wait below compares the rectangle too.
    w.view->scroll({-1000, -800});
    EXPECT_NE(w.view->decodeTarget(), target);
    ASSERT_TRUE(waitFor([&] { return w.view->crops() && w.view->crops()->rect == w.view->comparison().loupe->decodeRect(); }));

    // Crops of another pair are never drawn, and the new pair decodes its own.
    ComparisonPair next = pair;
    // The files stay the same and only the id is new. That shows crops are matched to a pair by
    // its id, and that a changed pair without a new id could be shown with old crops.
    next.id = QUuid::createUuid();
    w.view->setPair(next);
    EXPECT_EQ(w.view->decodeTarget()->pairID, next.id);
    ASSERT_TRUE(waitFor([&] { return w.view->crops() && w.view->crops()->pairID == next.id; }));
}

// The width of 812 is two panes of 400 and a gap of 12, so the second pane starts at 412.
TEST(ComparisonViewTest, SideBySideShowsBothWholeWithoutSurfaceOrButton) {
    Window w(renderedPair({800, 600}), {812, 300});
    w.view->setSideBySide(true);
    EXPECT_FALSE(w.view->surface()->isVisible());
    EXPECT_FALSE(w.view->zoomButton()->isVisible());
    EXPECT_EQ(w.view->sideBySidePane(0), QRectF(0, 0, 400, 300));
    EXPECT_EQ(w.view->sideBySidePane(1), QRectF(412, 0, 400, 300));
    // Each pane reads as its title; the divider's value is gone.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.view);
    EXPECT_FALSE(a->valueInterface());
    QStringList names;
    // The hidden surface and button can still be listed as children, so invisible ones are left
    // out. What remains must be the two panes, in reading order.
    for (int i = 0; i < a->childCount(); ++i)
        if (a->child(i)->state().invisible == 0) names << a->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, QStringList({"Original", "WebP"}));
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_Left);  // no surface, no keys
    EXPECT_DOUBLE_EQ(w.view->comparison().fraction, 0.5);
    w.view->setSideBySide(false);
    EXPECT_TRUE(w.view->surface()->isVisible());
}

}  // namespace
}  // namespace zendry
