#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/common/AppColors.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/PrivacyNote.hpp"
#include "app/shell/Wordmark.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry::queuetest {
namespace {

// The window with its queue and the stand-in controllers, as the application puts them together.
struct Window {
    // Members are destroyed in reverse order, so the harness, declared first, outlives the model
    // and window built on it.
    Harness harness;
    UpdateController updates;
    WhatsNewController whatsNew{WhatsNewSetup{}};  // no notes, and the user's launch record left alone
    std::unique_ptr<QueueModel> model;
    // Built from whatsNew, so it must stay declared after it.
    AppDelegate delegate{whatsNew};
    std::unique_ptr<MainWindow> window;
    // The answers of the quit requests the window made, as the application would act on them.
    std::vector<bool> quits;

    explicit Window(const fs::path& worker = ZENDRY_STAND_IN_WORKER) {
        model = std::make_unique<QueueModel>(harness.services(worker));
        window = std::make_unique<MainWindow>(*model, updates, whatsNew, [this] { quits.push_back(delegate.requestQuit()); });
        // Connected before show(), so that a signal sent while the window first appears still
        // hands the model to the delegate.
        QObject::connect(window.get(), &MainWindow::contentShown, [this] { delegate.attach(*model); });
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    // The window refers to the model, so it goes first. This also runs after tests whose approved
    // quit has already shut the queue down, so shutdown() has to bear being called again.
    ~Window() {
        window.reset();
        model->shutdown();
    }
    ContentView& content() { return *window->content(); }
};

// A button's title as the user reads it: "&&" shows as "&", a lone "&" marks the shortcut and is not shown.
QString shownTitle(const QString& title) {
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        // Skips the ampersand and lets the character after it through, whatever it is: "Discard &&
        // Quit" gives "Discard & Quit" and "&OK" gives "OK". Only an ampersand at the very end
        // reaches the second branch, where it is dropped.
        if (title[i] == '&' && i + 1 < title.size()) ++i;
        else if (title[i] == '&') continue;
        shown += title[i];
    }
    return shown;
}

// Answers the next modal alert from the event loop: records its texts and buttons, then presses a key.
struct AlertAnswer {
    // The recorded texts come from pressWhenShown() alone; clickWhenShown() leaves them as they
    // were.
    QString text;
    QString detail;
    // Appended to and not cleared, so a second recording needs a fresh AlertAnswer.
    QStringList buttons;
    // Call this before the code that opens the box. The title must equal the button's text as
    // shown, ampersand included; with no match nothing is pressed and the box stays open. The
    // timer holds this object's address, so the object must live until the box is answered.
    void clickWhenShown(const QString& title) {
        QTimer::singleShot(50, [this, title] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Until a message box is the active modal widget, the call arms itself again and looks
            // 50 ms later. Another kind of dialog counts as no box.
            if (box == nullptr) return clickWhenShown(title);
            for (QAbstractButton* button : box->buttons())
                if (shownTitle(button->text()) == title) QTest::mouseClick(button, Qt::LeftButton);
        });
    }
    // Waits for the box as clickWhenShown() does, but answers by key, which tests what Return and
    // Escape stand for and not a particular button.
    void pressWhenShown(Qt::Key key) {
        QTimer::singleShot(50, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return pressWhenShown(key);
            // Everything is read before the key goes in, since the press closes the box.
            text = box->text();
            detail = box->informativeText();
            for (QAbstractButton* button : box->buttons()) buttons << shownTitle(button->text());
            QTest::keyClick(box, key);
        });
    }
};

// The input file is this text itself, so the original is well over the 10 bytes given for the
// result and the copy counts as smaller.
const std::string readyScript =
    "artifact result.png 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.png\"}\n" + std::string(64, '#') + "\n";
// The system's own HEIC copy, which no automatic choice picks.
const std::string heicScript =
    "artifact result.heic 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"HEIC recompressed "
    "by the system\",\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.heic\"}\n" +
    std::string(64, '#') + "\n";

// Uses the staged worker, so the inputs must be real JPEGs and the wait below allows two minutes.
TEST(Window, ReturnOnTheEmptyStateAddsRealFilesThatSaveAllPlacesBesideTheirOriginals) {
    Window w(fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker");
    EXPECT_EQ(w.window->objectName(), "main");
    EXPECT_EQ(w.window->size(), QSize(960, 720));
    EXPECT_GE(w.content().minimumWidth(), 680);
    ASSERT_TRUE(w.content().showsEmptyState());
    EXPECT_FALSE(w.content().showsSaveAll());
    EXPECT_FALSE(w.content().showsClearFinished());

    // Originals here may have copies placed beside them. Those in the temporary folder bring up
    // the folder question instead, as the Save All & Quit test shows.
    Folder photos(ZENDRY_TEST_WORK_DIR);
    using namespace testimages;
    // Top quality leaves the worker room to shrink the files; without a smaller copy there would
    // be nothing for Save All to place.
    JpegOptions best;
    best.quality = 100;
    writeFile(photos.path / "one.jpg", jpegBytes(200, 150, 3, pattern(200, 150, 3), best));
    writeFile(photos.path / "two.jpg", jpegBytes(240, 160, 3, pattern(240, 160, 3, 7), best));
    // Set before the key press, because Return asks for files and the harness answers from this
    // list.
    w.harness.chosenFiles = std::vector<std::string>{fileURL(photos.path / "one.jpg"), fileURL(photos.path / "two.jpg")};

    QTest::keyClick(w.window.get(), Qt::Key_Return);
    ASSERT_EQ(w.model->jobs().size(), 2u);
    EXPECT_FALSE(w.content().showsEmptyState());
    EXPECT_TRUE(w.content().showsClearFinished());
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }, std::chrono::seconds(120)));
    // Lets the window take in the last model changes before its buttons and rows are read.
    QApplication::processEvents();
    ASSERT_TRUE(w.content().showsSaveAll());
    EXPECT_EQ(w.content().saveAllButton()->accessibleName(), "Save all 2 copies next to their originals");
    ASSERT_EQ(w.content().rows().size(), 2u);
    EXPECT_FALSE(w.content().rows()[0]->sizeText().isEmpty());

    QTest::mouseClick(w.content().saveAllButton(), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(photos.path / "one-zendry.jpg"));
    EXPECT_TRUE(fs::exists(photos.path / "two-zendry.jpg"));
    // Both copies are saved now, so nothing is left for the button to do.
    EXPECT_FALSE(w.content().showsSaveAll());
}

TEST(Window, QuitAsksAndKeepWorkingIsBothReturnAndEscape) {
    struct Case {
        const char* name;
        int running;
        int unsaved;
        QString detail;
        QStringList buttons;
    };
    // The cases cover singular and plural wording and both sets of buttons: Save All & Quit is
    // offered only in the case where nothing is still compressing.
    const std::vector<Case> cases{
        {"two running, one unsaved", 2, 1,
         "You have 2 files still compressing. You have 1 smaller copy ready to save. Quitting stops any file still "
         "compressing and discards all unsaved copies. Your originals and saved copies stay untouched.",
         {"Keep Working", "Cancel Jobs, Discard & Quit"}},
        {"three unsaved", 0, 3,
         "You have 3 smaller copies ready to save. Quitting stops any file still compressing and discards all unsaved "
         "copies. Your originals and saved copies stay untouched.",
         {"Keep Working", "Discard Results & Quit", "Save All & Quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        Folder kept(ZENDRY_TEST_WORK_DIR);
        std::vector<std::string> urls;
        for (int i = 0; i < c.unsaved; ++i)
            urls.push_back(fileURL(writeText(kept.path / ("ready" + std::to_string(i) + ".png"), readyScript)));
        w.model->add(urls);
        // The ready files settle before the slow ones are added. Added together, this wait would
        // also have to sit out the 30 s sleeps.
        ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
        urls.clear();
        // The sleep keeps these jobs unfinished while both questions are asked.
        for (int i = 0; i < c.running; ++i)
            urls.push_back(fileURL(writeText(kept.path / ("slow" + std::to_string(i) + ".png"), "sleep 30\n" + readyScript)));
        w.model->add(urls);
        // Both keys are tried on the same window. A refused quit must leave the queue untouched,
        // so the second question has to show the same counts.
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            AlertAnswer answer;
            answer.pressWhenShown(key);
            EXPECT_FALSE(w.delegate.requestQuit());
            EXPECT_EQ(answer.text, "Quit Zendry?");
            EXPECT_EQ(answer.detail, c.detail);
            // The desktop's own button layout decides their order.
            QStringList shown = answer.buttons, expected = c.buttons;
            // Sorting both lists compares which buttons there are and leaves their order out.
            shown.sort();
            expected.sort();
            EXPECT_EQ(shown, expected);
            EXPECT_FALSE(w.model->isShuttingDown());
        }
    }
}

// Asks twice on one queue: first with a copy that cannot be placed, then with a folder to put it
// in.
TEST(Window, SaveAllAndQuitQuitsOnlyWhenNothingIsLeftUnsaved) {
    Window w;
    Folder kept(ZENDRY_TEST_WORK_DIR);
    // The second original lies in the temporary folder: its copy needs a folder, and the test dismisses
    // the question, so that copy stays unsaved.
    w.model->add({fileURL(writeText(kept.path / "one.png", readyScript)),
                  fileURL(writeText(w.harness.folder.path / "two.png", readyScript))});
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    AlertAnswer answer;
    answer.clickWhenShown("Save All & Quit");
    EXPECT_FALSE(w.delegate.requestQuit());
    EXPECT_FALSE(w.model->isShuttingDown());
    // The refused quit does not undo the first save: one job is saved while the other is still
    // ready.
    EXPECT_EQ(w.model->jobs()[0].state, JobState::saved);
    EXPECT_EQ(w.model->jobs()[1].state, JobState::ready);

    // Once the folder is given, everything is saved and the quit goes ahead.
    Folder chosen(ZENDRY_TEST_WORK_DIR);
    w.harness.folderAnswer = [&](const FolderChoice&) { return std::optional<fs::path>(chosen.path); };
    // Reusing the same AlertAnswer is fine here, as clicking records nothing.
    answer.clickWhenShown("Save All & Quit");
    EXPECT_TRUE(w.delegate.requestQuit());
    EXPECT_TRUE(w.model->isShuttingDown());
    // In the chosen folder the copy keeps the name two.png, without the "-zendry" that a copy
    // beside its original gets.
    EXPECT_TRUE(fs::exists(chosen.path / "two.png"));
}

// A HEIC copy the system re-saved is nobody's automatic choice: the row says "Already small" and offers the
// preview, where the user may pick it. Until then it is not a copy to save anywhere: not for Save All, the
// quit question, Save All & Quit, Clear Finished or the update's idle test.
TEST(Window, AnUnpickedHEICCopyIsNotACopyToSaveAnywhere) {
    Window w;
    Folder kept(ZENDRY_TEST_WORK_DIR);
    w.model->add({fileURL(writeText(kept.path / "one.png", readyScript)),
                  fileURL(writeText(kept.path / "photo.heic", heicScript))});
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    // Gives the rows time to follow the settled model before their tags and buttons are read.
    QTest::qWait(50);
    const Uuid heic = w.model->jobs()[1].id;
    // The two questions differ on purpose: the copy exists and can be previewed, so it is offered,
    // but it cannot be saved until it is picked.
    EXPECT_FALSE(w.model->canSave(heic));
    EXPECT_TRUE(w.model->offersACopy(heic));
    EXPECT_EQ(w.model->savableJobs().size(), 1u);
    ASSERT_EQ(w.content().rows().size(), 2u);
    EXPECT_EQ(w.content().rows()[1]->tagText(), "Already small");
    EXPECT_FALSE(w.content().rows()[1]->visibleButtons().contains("Save"));
    EXPECT_TRUE(w.content().rows()[1]->visibleButtons().contains("Preview"));
    EXPECT_TRUE(w.content().statusLine().startsWith("1 copy ready to save"));
    // Two jobs have results, yet only the PNG counts: nothing running and one copy to lose.
    EXPECT_EQ(w.model->quitProtection(), (QuitProtection{0, 1}));

    AlertAnswer answer;
    // Escape comes first because it leaves the queue as it was, so the same window can then try
    // Save All & Quit.
    answer.pressWhenShown(Qt::Key_Escape);
    EXPECT_FALSE(w.delegate.requestQuit());
    EXPECT_TRUE(answer.detail.startsWith("You have 1 smaller copy ready to save."));

    // Save All & Quit saves the one copy the rows offer, and the quit goes ahead.
    answer.clickWhenShown("Save All & Quit");
    EXPECT_TRUE(w.delegate.requestQuit());
    EXPECT_TRUE(fs::exists(kept.path / "one-zendry.png"));
    // The quit went ahead although this copy was never saved, so it did not count as a loss.
    EXPECT_FALSE(fs::exists(kept.path / "photo-zendry.heic"));
}

TEST(Window, ClearFinishedAndTheIdleTestTakeAnUnpickedHEICCopyAsNothingToSave) {
    Window w;
    Folder kept(ZENDRY_TEST_WORK_DIR);
    w.model->add({fileURL(writeText(kept.path / "photo.heic", heicScript)),
                  fileURL(writeText(kept.path / "picked.heic", heicScript))});
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    // Idle although both jobs hold a HEIC result, because neither has been picked.
    EXPECT_TRUE(w.model->isIdle());
    // Picking the HEIC copy in the preview makes it a copy to save like any other.
    w.model->choose(PreviewSlot::result(), w.model->jobs()[1].id);
    EXPECT_FALSE(w.model->isIdle());
    EXPECT_TRUE(w.model->canSave(w.model->jobs()[1].id));
    // Clears photo.heic, which has nothing to save, and must keep picked.heic, whose copy is now
    // waiting.
    w.model->clearFinished();
    ASSERT_EQ(w.model->jobs().size(), 1u);
    EXPECT_EQ(w.model->jobs()[0].source.filename(), "picked.heic");
}

// Closing the only window is the quit request: at once with nothing to lose, otherwise through the quit
// question, whose Keep Working leaves the window where it was.
TEST(Window, ClosingTheWindowAsksToQuitAsQuitDoes) {
    struct Case {
        const char* name;
        std::string script;  // none: an empty list
        QString detail;      // none: no question
    };
    const std::vector<Case> cases{
        {"nothing to lose", "", ""},
        {"an unsaved copy", readyScript,
         "You have 1 smaller copy ready to save. Quitting stops any file still compressing and discards all unsaved "
         "copies. Your originals and saved copies stay untouched."},
        {"a file compressing", "sleep 30\n" + readyScript,
         "You have 1 file still compressing. Quitting stops any file still compressing and discards all unsaved "
         "copies. Your originals and saved copies stay untouched."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        Folder kept(ZENDRY_TEST_WORK_DIR);
        // True only when the script begins with "sleep": rfind from position 0 looks nowhere
        // further along. An empty script gives false.
        const bool compressing = c.script.rfind("sleep", 0) == 0;
        if (!c.script.empty()) {
            w.model->add({fileURL(writeText(kept.path / "one.png", c.script))});
            // A sleeping job would not settle in time, so that case waits for it to start running
            // instead.
            ASSERT_TRUE(waitUntil([&] { return compressing ? w.model->runningCount() == 1 : settled(*w.model); }));
        }
        if (c.detail.isEmpty()) {
            // No question may show: one would hold this test, so any modal box found fails it and goes.
            QTimer watch;
            // With no question, close() returns and the timer goes out of scope before it fires.
            // It gets its turn only if a modal box keeps the event loop going inside close().
            watch.setSingleShot(true);
            QObject::connect(&watch, &QTimer::timeout, [] {
                if (auto* box = QApplication::activeModalWidget()) {
                    ADD_FAILURE() << "a question showed";
                    box->close();
                }
            });
            watch.start(500);
            w.window->close();
            // Read straight after close(), so the request must be made and answered within that
            // call.
            EXPECT_EQ(w.quits, (std::vector<bool>{true}));
            EXPECT_TRUE(w.model->isShuttingDown());
            continue;
        }
        AlertAnswer keep;
        keep.pressWhenShown(Qt::Key_Escape);
        w.window->close();
        EXPECT_EQ(keep.text, "Quit Zendry?");
        EXPECT_EQ(keep.detail, c.detail);
        EXPECT_EQ(w.quits, (std::vector<bool>{false}));
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_FALSE(w.model->isShuttingDown());

        AlertAnswer discard;
        // The button that throws work away is named differently when jobs would be cancelled too.
        discard.clickWhenShown(compressing ? "Cancel Jobs, Discard & Quit" : "Discard Results & Quit");
        w.window->close();
        // The list keeps the refusal from the first close, so the approval comes second.
        EXPECT_EQ(w.quits, (std::vector<bool>{false, true}));
        EXPECT_TRUE(w.model->isShuttingDown());
    }
}

TEST(Window, DiagnosticsNameThisBuildAndTheLastFailure) {
    Window w;
    EXPECT_FALSE(w.content().diagnostics().lastError());
    // A complete result followed by exit code 3: the failed exit must outweigh the result already
    // sent.
    const std::string stopped = "result {\"version\":1,\"outcome\":\"unchanged\",\"message\":\"x\",\"originalBytes\":1,"
                                "\"resultBytes\":0}\nexit 3\n";
    // The first script answers with version 2, where the others use 1, and gives no outcome, so it
    // fails in another way than the second.
    w.model->add({fileURL(writeText(w.harness.folder.path / "a.png", "result {\"version\":2}\n")),
                  fileURL(writeText(w.harness.folder.path / "b.png", stopped))});
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    const Diagnostics diagnostics = w.content().diagnostics();
    EXPECT_EQ(diagnostics.version(), "1.0.0");
    EXPECT_FALSE(diagnostics.build().empty());
    EXPECT_FALSE(diagnostics.macOS().empty());
    // The later of the two failures, in the form a report may carry.
    ASSERT_EQ(w.model->lastErrorText(), "The compression worker stopped unexpectedly. Your original is safe.");
    // The expected text goes through Diagnostics as well, so the check compares like with like
    // however the report form changes the raw message.
    EXPECT_EQ(diagnostics.lastError(), Diagnostics("", "", "", "", w.model->lastErrorText()).lastError());
}

TEST(Window, QuittingWithNothingToProtectAsksNothingAndShutsTheQueueDown) {
    Window w;
    // Taken before the quit, which must remove this folder from disk.
    const fs::path root = w.model->root();
    EXPECT_TRUE(w.delegate.requestQuit());
    EXPECT_TRUE(w.model->isShuttingDown());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(w.delegate.requestQuit());  // approved for good
}

// Builds the delegate and model by hand, since the Window fixture attaches them as soon as its
// content shows and nothing would be left waiting.
TEST(Window, ArrivalsBeforeTheWindowWaitAndComeInOneAdd) {
    Harness harness;
    Folder kept(ZENDRY_TEST_WORK_DIR);
    WhatsNewController whatsNew{WhatsNewSetup{}};  // no notes, and the user's launch record left alone
    AppDelegate delegate(whatsNew);
    std::vector<std::string> urls;
    for (const char* name : {"a.png", "b.png", "c.png"}) urls.push_back(fileURL(writeText(kept.path / name, readyScript)));
    delegate.open({urls[0], urls[1]});
    delegate.open({urls[2], urls[0]});  // a's second delivery within 2 s is dropped
    // Four deliveries leave three: a, b and c in order of first arrival.
    EXPECT_EQ(delegate.pending(), urls);
    QueueModel model(harness.services());
    int appends = 0;
    QObject::connect(&model, &QueueModel::jobsChanged, [&] { appends += model.jobs().size() == 3 ? 1 : 0; });
    delegate.attach(model);
    // attach() hands the waiting files over before it returns, so no event loop is needed here.
    ASSERT_EQ(model.jobs().size(), 3u);
    EXPECT_EQ(model.jobs()[2].source.filename(), "c.png");
    EXPECT_TRUE(delegate.pending().empty());
    model.shutdown();
}

TEST(Window, ThePrivacyNoteShortensWithItsWidth) {
    Window w;
    PrivacyNote& note = *w.content().privacyNote();
    const QString full = "Everything stays on your computer · Originals untouched";
    // 2000 has room for everything, 40 below the preferred width is too narrow for the full
    // sentence, and 16 leaves space for the symbol alone. The preferred width is read while the
    // list is built, before the first resize.
    for (const auto& [width, form] : std::vector<std::pair<int, PrivacyNote::Form>>{
             {2000, PrivacyNote::Form::full}, {note.sizeHint().width() - 40, PrivacyNote::Form::brief}, {16, PrivacyNote::Form::symbol}}) {
        SCOPED_TRACE(width);
        note.resize(width, note.height());
        EXPECT_EQ(note.form(), form);
        // Only the symbol form needs a tool tip, as it shows no words. Its accessible name still
        // carries the full sentence, while the brief form is announced as the short one.
        EXPECT_EQ(note.toolTip(), form == PrivacyNote::Form::symbol ? full : QString());
        EXPECT_EQ(note.accessibleName(), form == PrivacyNote::Form::brief ? "Everything stays on your computer" : full);
    }
}

TEST(Window, ColoursFollowTheAppearance) {
    // The palette belongs to the whole application, so it is kept here and put back below for the
    // tests that follow.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    EXPECT_TRUE(appcolors::isDark());
    EXPECT_EQ(appcolors::emptyListFill(), QColor::fromRgbF(0.17f, 0.17f, 0.15f));
    EXPECT_EQ(appcolors::panelFill(), QColor::fromRgbF(43 / 255.0f, 43 / 255.0f, 38 / 255.0f));
    QApplication::setPalette(original);
    // Holds only if the palette the test started with is a light one.
    EXPECT_FALSE(appcolors::isDark());
    EXPECT_EQ(appcolors::emptyListFill(), QColor::fromRgbF(0.99f, 0.98f, 0.95f));
    // The portal's dark preference wins over a light palette; its light one leaves the palette to judge.
    appcolors::setPortalColorScheme(1);
    // The light palette is back by now, so dark can only come from the portal setting.
    EXPECT_TRUE(appcolors::isDark());
    appcolors::setPortalColorScheme(2);
    EXPECT_FALSE(appcolors::isDark());
    // This setting outlives the test too, so it is cleared again.
    appcolors::setPortalColorScheme(std::nullopt);
    EXPECT_EQ(appcolors::wordmarkPeriod(), QColor::fromRgbF(0.718f, 0.353f, 0.141f));

    Wordmark mark(160);
    EXPECT_EQ(mark.accessibleName(), "Zendry");
    // The spacing grows with the size at -0.05625 per unit: 160 gives -9.0, and 34 gives the
    // -1.9125 checked below.
    EXPECT_DOUBLE_EQ(mark.wordFont().letterSpacing(), -9.0);
    EXPECT_EQ(mark.wordFont().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(Wordmark(34).wordFont().letterSpacing(), -1.9125, 1.0 / 64);  // Qt keeps 1/64 of a pixel
}

// focusTarget() takes the rows, the focused id and a step, so it is tested without a window.
TEST(Window, FocusMovesBetweenRowsAndStaysInTheList) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const std::vector<Uuid> rows{a, b, c};
    EXPECT_EQ(ContentView::focusTarget({}, a, 1), std::nullopt);
    // With nothing focused the first row is the target, even when the step goes backwards.
    EXPECT_EQ(ContentView::focusTarget(rows, std::nullopt, -1), a);
    EXPECT_EQ(ContentView::focusTarget(rows, Uuid::random(), 1), a);  // the focused row is gone
    EXPECT_EQ(ContentView::focusTarget(rows, a, -1), a);
    EXPECT_EQ(ContentView::focusTarget(rows, a, 1), b);
    // The ends hold instead of wrapping round: one past the last row stays on c, as one before the
    // first stays on a.
    EXPECT_EQ(ContentView::focusTarget(rows, c, 1), c);
}

}  // namespace
}  // namespace zendry::queuetest
