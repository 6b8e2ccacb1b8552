// The sheet offscreen: its title, blocks, headings, disclosures and empty note; its size rules and keys; and the
// controller inside the real window (menu, pill, the decision a second after the window appears).
#include "app/whatsnew/WhatsNewFixture.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipMoment.hpp"
#include "app/mascot/PipSystemState.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewPill.hpp"
#include "app/whatsnew/WhatsNewSheet.hpp"

namespace zendry::whatsnewtest {
namespace {

// Matches by object name at any depth, hidden labels included, so the text of a folded block would
// be found too.
QStringList texts(const QWidget& sheet, const char* name) {
    QStringList found;
    for (QLabel* label : sheet.findChildren<QLabel*>(name)) found << label->text();
    return found;
}

// Goes through `note` to get the same made-up details; the build "1" is needed just for that call
// and is dropped.
WhatsNewVersion version(std::string name, std::vector<std::string> titles, std::vector<std::string> smaller = {}) {
    const ReleaseNote n = note(name, "1", std::move(titles), std::move(smaller));
    return {n.version, n.highlights, n.smaller};
}

struct Sheet {
    // The state and the counter come before the sheet, so they are destroyed after it. The
    // callback holds `this`, so a Sheet has to stay where it was made.
    PipSystemState system;
    int done = 0;
    std::unique_ptr<WhatsNewSheet> sheet;
    explicit Sheet(const std::vector<WhatsNewVersion>& versions) {
        sheet = std::make_unique<WhatsNewSheet>("1.2", versions, [this] { ++done; }, system, SteadyPipClock::shared());
        sheet->show();
    }
};

TEST(WhatsNewSheet, ListsVersionsWithHeadingsOnlyWhenThereAreSeveral) {
    {
        Sheet one({version("1.2", {"Faster", "Smaller"}, {"a fix"})});
        EXPECT_EQ(one.sheet->width(), WhatsNewSheet::sheetWidth);
        EXPECT_EQ(texts(*one.sheet, "whatsNewTitle"), QStringList{"What's New in Zendry 1.2"});
        EXPECT_TRUE(texts(*one.sheet, "versionHeading").isEmpty());
        EXPECT_EQ(texts(*one.sheet, "highlightTitle"), (QStringList{"Faster", "Smaller"}));
        EXPECT_EQ(texts(*one.sheet, "highlightDetail"), (QStringList{"About Faster.", "About Smaller."}));
        EXPECT_TRUE(texts(*one.sheet, "emptyNote").isEmpty());
        const auto toggles = one.sheet->findChildren<QToolButton*>("smallerToggle");
        ASSERT_EQ(toggles.size(), 1);
        EXPECT_EQ(toggles[0]->text(), "And a few smaller things");
        // The gesture is chosen when the sheet is made; whether it has played is a separate
        // matter, tested below.
        EXPECT_EQ(one.sheet->moment()->gesture(), PipGesture::peek);
    }
    {
        Sheet two({version("1.3", {"New"}), version("1.2", {}), version("1.1", {"Old"}, {"x"})});
        EXPECT_EQ(texts(*two.sheet, "versionHeading"), (QStringList{"Zendry 1.3", "Zendry 1.2", "Zendry 1.1"}));
        // An empty version keeps only its heading; only versions with smaller notes have a disclosure.
        const auto blocks = two.sheet->findChildren<QWidget*>("versionBlock");
        ASSERT_EQ(blocks.size(), 3);
        EXPECT_EQ(blocks[1]->findChildren<QLabel*>().size(), 1);
        EXPECT_EQ(two.sheet->findChildren<QToolButton*>("smallerToggle").size(), 1);
    }
}

TEST(WhatsNewSheet, NoVersionsShowsTheEmptyNoteAndContinueStillCloses) {
    Sheet none({});
    EXPECT_EQ(texts(*none.sheet, "emptyNote"), QStringList{"Zuv hasn't written this one up yet."});
    EXPECT_TRUE(none.sheet->findChildren<QWidget*>("versionBlock").isEmpty());
    // Return presses Continue, the default button.
    QTest::keyClick(none.sheet.get(), Qt::Key_Return);
    // The sheet reports through the callback and does not take itself out of use, so the button
    // counts a second time after Return.
    EXPECT_EQ(none.done, 1);
    none.sheet->findChild<QPushButton*>("continue")->click();
    EXPECT_EQ(none.done, 2);
}

TEST(WhatsNewSheet, NotesAreShownAsTextNeverAsMarkup) {
    Sheet marked({version("1.2", {"<b>bold</b>"}, {"<a href='x'>link</a>"})});
    // A QLabel left at its default guesses the format and would render the tags. The text alone
    // cannot show this, because `text()` returns the string as it was set in both cases.
    for (QLabel* label : marked.sheet->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(texts(*marked.sheet, "highlightTitle"), QStringList{"<b>bold</b>"});
}

TEST(WhatsNewSheet, SmallerNotesStartFoldedAndTheNotesScrollPastTheMostHeight) {
    // Forty notes that each wrap are far more than the area may show at once, so unfolding them
    // has to reach the limit.
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back("A smaller note that is long enough to wrap onto a second line in the sheet, number " +
                                                std::to_string(i) + ".");
    Sheet sheet({version("1.2", {"One"}, many)});
    QScrollArea* notes = sheet.sheet->notesArea();
    auto* smaller = sheet.sheet->findChild<QWidget*>("smallerNotes");
    ASSERT_NE(smaller, nullptr);
    EXPECT_FALSE(smaller->isVisible());
    // Folded, the area stays below the limit because there is just one highlight to show; the
    // content sets the height until the limit is reached.
    const int folded = notes->height();
    EXPECT_LT(folded, WhatsNewSheet::mostNotesHeight);

    sheet.sheet->findChild<QToolButton*>("smallerToggle")->click();
    EXPECT_TRUE(smaller->isVisible());
    EXPECT_EQ(notes->height(), WhatsNewSheet::mostNotesHeight);
    // Lets the layout settle before the scroll range is read.
    QApplication::processEvents();
    EXPECT_GT(notes->verticalScrollBar()->maximum(), 0);
    // Long notes wrap rather than being cut.
    for (QLabel* label : sheet.sheet->findChildren<QLabel*>("smallerNote")) EXPECT_TRUE(label->wordWrap());
}

// The sheet is made before it appears: the bird's one peek waits for it to be shown and active.
TEST(WhatsNewSheet, TheBirdPeeksWhenTheSheetAppearsNotWhenItIsMade) {
    PipSystemState system;
    WhatsNewSheet sheet("1.2", {}, [] {}, system, SteadyPipClock::shared());
    // Runs whatever the constructor may have queued, so a peek that started too early would be
    // caught here.
    QApplication::processEvents();
    EXPECT_FALSE(sheet.moment()->played());
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // The peek may start some time after the sheet becomes active, so the test gives it up to 2
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.moment()->played(); }, 2000));
    EXPECT_NE(sheet.moment()->shownPose(), PipPose());
}

TEST(WhatsNewSheet, TheBirdRestsWhileMotionIsReduced) {
    PipSystemState system;
    // Set before the sheet is made, so the bird starts out with motion already reduced. Its pose
    // then stays the default `PipPose()`, the same value the peek test above expects it to leave.
    system.setReduceMotion(true);
    WhatsNewSheet sheet("1.2", {}, [] {}, system, SteadyPipClock::shared());
    sheet.show();
    EXPECT_EQ(sheet.moment()->shownPose(), PipPose());
    EXPECT_FALSE(sheet.moment()->played());
}

// The controller inside the real window.
struct Window {
    // The order matters: the controller is launched over the machine's files, the model uses the
    // harness's services, and the window is given the model, the updates and the controller.
    // Members are destroyed in reverse, so what is used outlives its user.
    queuetest::Harness harness;
    Machine machine;
    UpdateController updates{UpdateControllerSetup{}};
    std::unique_ptr<WhatsNewController> whatsNew;
    std::unique_ptr<QueueModel> model;
    std::unique_ptr<MainWindow> window;

    explicit Window(std::optional<int64_t> lastRun) {
        machine.ship({note("1.2", "42", {"Forty-two"})});
        // 41 makes the run an upgrade that brings the sheet by itself; 42 makes it the same build,
        // which leaves the sheet to the menu.
        if (lastRun) machine.store(WhatsNew::lastRunBuildKey, *lastRun);
        whatsNew = machine.launch("1.2", "42");
        model = std::make_unique<QueueModel>(harness.services());
        window = std::make_unique<MainWindow>(*model, updates, *whatsNew, [] {});
    }
    ~Window() {
        // The window goes while the model it was given is still there; the model is shut down
        // after that and before the harness goes.
        window.reset();
        model->shutdown();
    }
    // A closed sheet is deleted later; only a shown one counts.
    WhatsNewSheet* sheet() const {
        for (WhatsNewSheet* shown : window->findChildren<WhatsNewSheet*>())
            if (shown->isVisible()) return shown;
        return nullptr;
    }
    // Returns the pill whether or not it shows, so the tests ask `isVisible` themselves.
    WhatsNewPill* pill() const { return window->findChild<WhatsNewPill*>(); }
};

TEST(WhatsNewWindow, TheDecisionComesASecondAfterTheWindowAppears) {
    Window w(41);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    // The window is on screen but the second has not passed, so there is no decision yet.
    EXPECT_FALSE(w.whatsNew->launch());
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(w.whatsNew->launch());
    EXPECT_TRUE(w.sheet()->isVisible());
    EXPECT_EQ(w.sheet()->parentWidget(), w.window.get());
    EXPECT_EQ(w.sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(texts(*w.sheet(), "highlightTitle"), QStringList{"Forty-two"});

    // A file from the system turns the automatic sheet into the pill.
    w.whatsNew->filesArrived();
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() == nullptr; }, std::chrono::seconds(5)));
    ASSERT_TRUE(w.pill()->isVisible());
    EXPECT_EQ(w.pill()->text(), "What's new in 1.2");
    EXPECT_EQ(w.pill()->toolTip(), "See what changed in this update");
    w.pill()->click();
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() != nullptr; }, std::chrono::seconds(5)));
    // Using the pill spends it: it hides as the sheet opens and is still hidden after Continue.
    EXPECT_FALSE(w.pill()->isVisible());
    w.sheet()->findChild<QPushButton*>("continue")->click();
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() == nullptr; }, std::chrono::seconds(5)));
    EXPECT_FALSE(w.whatsNew->isPresented());
    EXPECT_FALSE(w.pill()->isVisible());
}

TEST(WhatsNewWindow, OneSheetAtATime) {
    // The same build ran last, so no automatic sheet can get in between the two that the test
    // opens.
    Window w(42);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    w.model->setShowsFeedback(true);
    const auto feedback = [&] {
        for (QDialog* sheet : w.window->findChildren<QDialog*>("feedbackSheet"))
            if (sheet->isVisible()) return sheet;
        // The cast gives both returns the same type, as the lambda's deduced return type requires.
        return static_cast<QDialog*>(nullptr);
    };
    ASSERT_TRUE(queuetest::waitUntil([&] { return feedback() != nullptr; }, std::chrono::seconds(5)));
    // The notes wait for the feedback sheet to close, then come.
    w.whatsNew->showFromMenu();
    // Runs the event loop for a moment, so a sheet that did not wait its turn would have time to
    // appear.
    QTest::qWait(100);
    EXPECT_EQ(w.sheet(), nullptr);
    QTest::keyClick(feedback(), Qt::Key_Escape);
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() != nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(feedback(), nullptr);
}

TEST(WhatsNewWindow, AWaitCutShortStillDecides) {
    Window w(42);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    // Closed within the second: the decision is taken at once rather than never.
    w.window->hide();
    // Checked with no wait in between: the decision falls inside the call to `hide`.
    ASSERT_TRUE(w.whatsNew->launch());
    EXPECT_EQ(w.whatsNew->launch()->presentation, WhatsNewPresentation::nothing);
}

TEST(WhatsNewWindow, TheMenuOpensTheSheetAndEscapeClosesIt) {
    Window w(42);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    w.window->menuAction("What's New in Zendry")->trigger();
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() != nullptr; }, std::chrono::seconds(5)));
    // The menu shows the notes of the running version although 42 was already the last build to
    // run.
    EXPECT_EQ(texts(*w.sheet(), "highlightTitle"), QStringList{"Forty-two"});
    QTest::keyClick(w.sheet(), Qt::Key_Escape);
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() == nullptr; }, std::chrono::seconds(5)));
    EXPECT_FALSE(w.whatsNew->isPresented());

    // The window may be taken down with the sheet still open (its bird's system state goes first).
    w.window->menuAction("What's New in Zendry")->trigger();
    // Nothing closes this sheet: the test ends and the fixture's destructor takes it down with the
    // window.
    ASSERT_TRUE(queuetest::waitUntil([&] { return w.sheet() != nullptr; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace zendry::whatsnewtest
