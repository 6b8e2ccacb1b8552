/*
 * Drives the rows of the job list in a whole main window through keys, drops, menu commands and
 * the accessibility interface, then checks the queue model and what the window shows. The queue
 * tests add files whose text scripts the outcome of their job, wait until the model reaches the
 * wanted state, and only then look at the rows, because jobs and rows both arrive over later turns
 * of the event loop. Rows are addressed by their place in the model's list, so removing a job
 * shifts the ones after it. The last two tests leave the queue out and check thumbnails directly,
 * with XDG_CACHE_HOME pointed into their own folder.
 */
#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>

#include "app/compare/CompareFixtures.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/window/WindowFixture.hpp"
#include "app/video/VideoFixtures.hpp"
#include "app/shell/ActivityBar.hpp"
#include "app/shell/BatchEnd.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/FileThumbnail.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/RowCommands.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Phrase.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry::queuetest {
namespace {

// Written as the content of an added file, this text makes its job end as ready with a 10-byte
// result, far smaller than the text itself.
const std::string ready =
    "artifact result.png 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.png\"}\n" + std::string(64, '#') + "\n";
const std::string skipped = "result {\"version\":1,\"outcome\":\"skipped\",\"message\":\"Not an image.\","
                            "\"originalBytes\":$ORIG,\"resultBytes\":0}\n";
// The other scripts say version 1. This one says 2 and has no outcome, and its job ends as failed.
const std::string broken = "result {\"version\":2}\n";
// The same good result after 30 seconds, which leaves a test time to look at a job that is still
// running.
const std::string slow = "sleep 30\n" + ready;

// The bounds check comes first, so this can be polled for a job that is not in the list yet: it
// answers false instead of reading past the end.
bool jobIn(const QueueModel& model, size_t i, JobState state) {
    return i < model.jobs().size() && model.jobs()[i].state == state;
}

// The buttons come with the ready state and take room from the name, so the name has to be fitted
// again at that moment. The window is narrow enough that the full name cannot fit.
TEST(Row, ALongNameIsShortenedInTheMiddleToTheRoomItHasOnceTheButtonsAppear) {
    RowWindow w;
    w.window->resize(680, 600);
    const QString name = "A very long file name for a photo from the garden in summer, version 2 (final).png";
    w.add(name.toStdString(), ready);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    JobRowView* row = w.row(0);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->visibleButtons(), (QStringList{"Preview", "Save", "×"}));
    QLabel* shown = nullptr;
    // The label is found by its first letters, because its text is already shortened and no longer
    // equals the full name.
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text().startsWith("A very")) shown = label;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains(QChar(0x2026)));
    EXPECT_TRUE(shown->text().endsWith("(final).png")) << shown->text().toStdString();
    // Measured in the label's own font, the shortened text must fit the width left beside the
    // buttons. A name fitted before they appeared would be too wide here.
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
}

TEST(Row, ANameThatIsNotUTF8IsShownWithReplacementCharacters) {
    RowWindow w;
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so each one becomes a U+FFFD of its
    // own when shown. The job must still end as ready, which shows that the file is reached by its
    // real bytes and not by the displayed name.
    w.add("bad-\xff\xfe.png", ready);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    ASSERT_EQ(w.model->jobs().front().state, JobState::ready) << w.model->jobs().front().detail;
    JobRowView* row = w.row(0);
    ASSERT_NE(row, nullptr);
    const QString shown = QString::fromUtf8("bad-\uFFFD\uFFFD.png");
    const auto labels = row->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == shown; }));
}

TEST(Row, EachStateShowsItsButtonsTagAndSpokenActions) {
    RowWindow w;
    w.add("ready.png", ready);
    w.add("skipped.png", skipped);
    w.add("broken.png", broken);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    // Added only after the first three have settled: with this job in the list, waiting for
    // everything to settle would take its 30 seconds.
    w.add("running.png", slow);
    ASSERT_TRUE(waitUntil([&] { return jobIn(*w.model, 3, JobState::running); }));
    // Saving moves the first row from ready to saved, so a second good file is added below to have
    // a row that is still ready.
    w.model->save(w.model->jobs()[0].id);
    w.add("ready2.png", ready);
    ASSERT_TRUE(waitUntil([&] { return jobIn(*w.model, 4, JobState::ready); }));
    ASSERT_TRUE(jobIn(*w.model, 0, JobState::saved));

    struct Case {
        size_t index;
        QStringList buttons;
        QString tag;
        bool progress;
        bool hasSize;
        QString firstAction;
    };
    const QString fm = QString::fromStdString(catalogue::text(Chrome::showInFinder, Language::english));
    // By index, the rows are saved, skipped, failed, running and ready. Only the saved and the
    // ready one have a result, so only they show a size, and only the running one shows progress.
    const std::vector<Case> cases{
        {0, {fm}, "", false, true, "Remove ready.png from the list"},
        {1, {"×"}, "Left as is", false, false, ""},
        {2, {"×"}, "Failed", false, false, ""},
        {3, {"Cancel"}, "", true, false, ""},
        {4, {"Preview", "Save", "×"}, "", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        JobRowView* row = w.row(c.index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->visibleButtons(), c.buttons);
        EXPECT_EQ(row->tagText(), c.tag);
        EXPECT_EQ(row->showsProgress(), c.progress);
        EXPECT_EQ(!row->sizeText().isEmpty(), c.hasSize);
        const QStringList actions = row->accessibleActions();
        // Two spoken actions in every state: the first depends on the state, the second is to show
        // the original.
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[1], QString::fromStdString(catalogue::text(Chrome::showOriginalInFinder, Language::english)));
        // Reached the way a screen reader reaches them.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(spoken, nullptr);
        ASSERT_NE(spoken->actionInterface(), nullptr);
        EXPECT_EQ(spoken->actionInterface()->actionNames(), actions);
        EXPECT_EQ(spoken->text(QAccessible::Name), row->accessibleLabel());
        EXPECT_FALSE(spoken->text(QAccessible::Value).isEmpty());
    }
    // The first action is the cancel sentence while working and the remove sentence after.
    EXPECT_NE(w.row(3)->accessibleActions()[0], w.row(4)->accessibleActions()[0]);

    // A saved row's menu still offers the copy, the original and leaving the list.
    std::unique_ptr<QMenu> menu(w.row(0)->makeContextMenu());
    // Separators are left out, so the comparison covers the commands and their order but not how
    // they are grouped.
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) items << action->text();
    EXPECT_EQ(items, (QStringList{QString::fromStdString(catalogue::text(Chrome::showCopyInFinder, Language::english)),
                                  QString::fromStdString(catalogue::text(Chrome::showOriginalInFinder, Language::english)),
                                  "Remove from List"}));
    // The ready row's Save tip names the copy as it would be saved beside the original.
    menu.reset(w.row(4)->makeContextMenu());
    EXPECT_EQ(menu->actions()[1]->toolTip(), "Saves ready2-zendry.png next to the original. Nothing is replaced.");
}

// Many files at once get their rows over a few turns of the event loop, always in the list's order,
// also when jobs leave the list in between.
TEST(Row, ManyRowsComeInTheListsOrder) {
    RowWindow w;
    std::vector<std::string> urls;
    for (int i = 0; i < 30; ++i) urls.push_back(fileURL(writeText(w.kept.path / ("f" + std::to_string(i) + ".png"), skipped)));
    w.model->add(urls);
    // Compares the rows with the jobs by id, place by place. It is false while the counts differ,
    // so it can be polled while rows are still being made, and the id comparison never runs past
    // the shorter list.
    const auto inOrder = [&] {
        const auto rows = w.window->content()->rows();
        if (rows.size() != w.model->jobs().size()) return false;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->jobID() != w.model->jobs()[i].id) return false;
        return true;
    };
    // No event has been processed since the add, so some rows must still be missing. This proves
    // that the removal below happens while the list is being filled.
    EXPECT_LT(w.window->content()->rows().size(), 30u);
    w.model->cancelJob(w.model->jobs()[2].id);
    w.model->removeJob(w.model->jobs()[2].id);
    ASSERT_TRUE(QTest::qWaitFor(inOrder, 10000));
    EXPECT_EQ(w.window->content()->rows().size(), 29u);
    // With one of the 30 jobs gone, the last index is 28.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobIn(*w.model, 28, JobState::skipped); }, 60000));
    // The higher index goes first. Removing job 0 before it would shift the list, and index 10
    // would then name a different job. Two fewer than 29 leaves 27 rows.
    w.model->removeJob(w.model->jobs()[10].id);
    w.model->removeJob(w.model->jobs()[0].id);
    ASSERT_TRUE(QTest::qWaitFor(inOrder, 10000));
    EXPECT_EQ(w.window->content()->rows().size(), 27u);

    // A file added while the list shows its top arrives in view: the list scrolls down to its row.
    auto* scroll = w.window->content()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    // If the whole list fitted the window, the new row would be in view without any scrolling and
    // the check below would prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the list is longer than its window";
    w.add("late.png", skipped);
    ASSERT_TRUE(QTest::qWaitFor(inOrder, 10000));
    QApplication::processEvents();
    JobRowView* late = w.window->content()->rows().back();
    // The row's rectangle is translated into the viewport's coordinates, so being contained means
    // the whole row is visible, not just its upper edge.
    const QRect shown(late->mapTo(scroll->viewport(), QPoint(0, 0)), late->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y() << " in " << scroll->viewport()->height();
}

// The detail takes one line where it fits and two at most where it does not, refitted as the window's
// width changes.
TEST(Row, TheDetailTakesOneOrTwoLines) {
    RowWindow w;
    w.add("broken.png", broken);  // its detail is the long fallback sentence
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobIn(*w.model, 0, JobState::failed); }, 30000));
    // The second label of the row is taken by position. The next check confirms that it is the one
    // with the detail, so a changed layout fails there and not in the measurements.
    QLabel* detail = w.row(0)->findChildren<QLabel*>().at(1);
    ASSERT_EQ(detail->text(), w.row(0)->detailText());
    const QFontMetrics metrics = detail->fontMetrics();
    std::vector<int> heights;
    // Wide, narrow and wide again: the last step shows that the label gives the second line back
    // and does not stay tall.
    for (const int width : {1400, 680, 1400}) {
        w.window->resize(width, 640);
        QTest::qWait(50);
        // The text must fit on one line exactly when the window is 1400 wide. Otherwise the
        // heights would be compared for a sentence that never needed to wrap.
        EXPECT_EQ(metrics.horizontalAdvance(detail->text()) <= detail->width(), width == 1400) << width;
        heights.push_back(detail->height());
    }
    // With a line spacing of 16, for example, one line must be lower than 32, and two lines must
    // be more than 8 taller than the first height yet lower than 48. The slack allows for margins
    // without letting another line through.
    EXPECT_LT(heights[0], metrics.lineSpacing() * 2);  // one line
    EXPECT_GT(heights[1], heights[0] + metrics.lineSpacing() / 2);  // two
    EXPECT_LT(heights[1], metrics.lineSpacing() * 3);  // and never three
    EXPECT_EQ(heights[2], heights[0]);
}

TEST(Row, KeysCancelRemoveMoveSaveAndReveal) {
    RowWindow w;
    w.add("ready.png", ready);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    // More slow files than lanes: the last one waits its turn.
    for (int i = 0; i < 12; ++i) w.add("slow" + std::to_string(i) + ".png", slow);
    // The slow files take indexes 1 to 12. The limit of 5 seconds is well below their 30, so no
    // slow job can have finished and freed a lane by then.
    ASSERT_TRUE(waitUntil([&] { return jobIn(*w.model, 12, JobState::queued); }, std::chrono::seconds(5)));
    // The id is kept because the index is of no use once the job has left the list.
    const Uuid queued = w.model->jobs()[12].id;
    w.row(12)->setFocus();
    // The same key does two things in turn: on a waiting job it cancels and the row stays, and on
    // the cancelled row it takes the job off the list.
    QTest::keyClick(w.row(12), Qt::Key_Delete);
    ASSERT_TRUE(jobIn(*w.model, 12, JobState::cancelled));
    EXPECT_EQ(w.row(12)->tagText(), "Canceled");
    QTest::keyClick(w.row(12), Qt::Key_Delete);
    EXPECT_TRUE(std::none_of(w.model->jobs().begin(), w.model->jobs().end(), [&](const Job& j) { return j.id == queued; }));

    // Up and Down stop at the ends, and are handled there.
    w.row(0)->setFocus();
    QTest::keyClick(w.row(0), Qt::Key_Up);
    EXPECT_EQ(w.window->content()->focusedRow(), w.model->jobs()[0].id);
    const size_t last = w.model->jobs().size() - 1;
    w.row(last)->setFocus();
    QTest::keyClick(w.row(last), Qt::Key_Down);
    EXPECT_EQ(w.window->content()->focusedRow(), w.model->jobs()[last].id);
    QTest::keyClick(w.row(last), Qt::Key_Up);
    EXPECT_EQ(w.window->content()->focusedRow(), w.model->jobs()[last - 1].id);

    // Return saves a ready row, and then reveals what it saved.
    w.row(0)->setFocus();
    QTest::keyClick(w.row(0), Qt::Key_Return);
    ASSERT_TRUE(jobIn(*w.model, 0, JobState::saved));
    EXPECT_TRUE(fs::exists(w.kept.path / "ready-zendry.png"));
    // Saving alone must not open anything. Only the second Return, on a row that is already saved,
    // reveals the copy.
    EXPECT_TRUE(w.harness.revealed.empty());
    QTest::keyClick(w.row(0), Qt::Key_Return);
    ASSERT_EQ(w.harness.revealed.size(), 1u);
    EXPECT_EQ(w.harness.revealed[0], w.kept.path / "ready-zendry.png");
}

TEST(Row, SpaceAndReturnThatDoNothingReachTheWindow) {
    RowWindow w;
    w.add("skipped.png", skipped);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    JobRowView* row = w.row(0);
    // Counts the key presses that pass on from the row to the window's content.
    struct Passed : QObject {
        QList<int> keys;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent*>(event)->key();
            // Returning false lets the event travel on, so the filter only watches and changes
            // nothing.
            return false;
        }
    } passed;
    w.window->content()->installEventFilter(&passed);
    // A skipped job has nothing to preview or save, so Space and Return must be passed on to the
    // parent widgets. Down is consumed by the row even though there is no row below it, so it must
    // not show up in the recorded keys.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(row, &press);
    }
    EXPECT_EQ(passed.keys, (QList<int>{Qt::Key_Space, Qt::Key_Return}));
    EXPECT_FALSE(w.model->preview());
    // The last argument marks the press as an auto-repeat. A held Delete still removes a finished
    // row.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(row, &repeat);
    EXPECT_TRUE(w.model->jobs().empty());
}

TEST(Row, DragCarriesTheCopyThatDroppedBackAddsNothing) {
    RowWindow w;
    w.add("ready.png", ready);
    w.add("skipped.png", skipped);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    // A skipped job has no copy to give, so there is no drag data at all, not an empty one.
    EXPECT_EQ(w.row(1)->makeDragData(), nullptr);
    std::vector<fs::path> copies;
    for (int i = 0; i < 2; ++i) {
        auto data = w.row(0)->makeDragData();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->urls().size(), 1);
        copies.push_back(data->urls()[0].toLocalFile().toStdString());
        EXPECT_EQ(copies.back().filename(), "ready-zendry.png");
        EXPECT_TRUE(fs::is_regular_file(copies.back()));
        // The copy lies exactly three levels below the model's root, as root/x/y/ready-zendry.png.
        EXPECT_EQ(copies.back().parent_path().parent_path().parent_path(), w.model->root());
    }
    // One drag copy per job, kept while it holds the same copy.
    EXPECT_EQ(copies[0], copies[1]);

    // Plays a drop from outside by sending the events straight to the content. The enter event
    // must come first: it turns the target highlight on, and the drop turns it off again. Pending
    // events are then processed, so the callers can count jobs at once.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        ContentView* content = w.window->content();
        const QPoint at = content->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content, &enter);
        EXPECT_TRUE(content->isTargeted());
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content, &dropped);
        EXPECT_FALSE(content->isTargeted());
        QApplication::processEvents();
    };
    // The program's own drag copy is recognised and adds no job, so the count stays at 2. The drop
    // of two ordinary files after it shows that drops do work, and that they join the list in the
    // order of their URLs.
    drop({QUrl::fromLocalFile(QString::fromStdString(copies[0].string()))});
    EXPECT_EQ(w.model->jobs().size(), 2u);
    const fs::path more = writeText(w.kept.path / "more.png", ready);
    const fs::path other = writeText(w.kept.path / "other.png", ready);
    drop({QUrl::fromLocalFile(QString::fromStdString(more.string())), QUrl::fromLocalFile(QString::fromStdString(other.string()))});
    ASSERT_EQ(w.model->jobs().size(), 4u);
    EXPECT_EQ(w.model->jobs()[2].source, more);
    EXPECT_EQ(w.model->jobs()[3].source, other);
}

TEST(Row, MenuCommandsActOnTheFocusedRowOnly) {
    RowWindow w;
    RowCommands& commands = *w.window->rowCommands();
    EXPECT_FALSE(commands.clearFinished()->isEnabled());
    w.add("one.png", ready);
    w.add("two.png", ready);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    w.add("slow.png", slow);
    ASSERT_TRUE(waitUntil([&] { return jobIn(*w.model, 2, JobState::running); }));
    // The commands are read only after pending events have run, here and after each change of
    // focus below, so that they reflect the new state.
    QApplication::processEvents();
    // No row focused: only the list-wide commands.
    w.window->content()->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(commands.preview()->isEnabled());
    EXPECT_FALSE(commands.save()->isEnabled());
    EXPECT_FALSE(commands.remove()->isEnabled());
    EXPECT_TRUE(commands.saveAll()->isEnabled());
    EXPECT_TRUE(commands.clearFinished()->isEnabled());

    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // the row is focused.
    w.window->activateWindow();
    w.row(1)->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(w.window->rowFocus()->job(), w.model->jobs()[1].id);
    EXPECT_TRUE(commands.save()->isEnabled());
    // Both of the first two rows are ready, so a save that ignored the focus would show up as a
    // change in row 0.
    QTest::keyClick(w.row(1), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(jobIn(*w.model, 1, JobState::saved));
    EXPECT_TRUE(jobIn(*w.model, 0, JobState::ready));

    // A working row: no preview or save, and removing cancels it.
    w.row(2)->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(commands.preview()->isEnabled());
    EXPECT_FALSE(commands.save()->isEnabled());
    QTest::keyClick(w.row(2), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(jobIn(*w.model, 2, JobState::cancelled));
}

// The share of a bar's middle line drawn in the accent colour.
double accentShare(QWidget* bar) {
    // The bar is drawn into an image and one line of pixels is read. A pixel counts when its red,
    // green and blue differences from the accent add up to less than 30, which tolerates soft
    // edges: differences of 4, 10 and 7 make 21 and count. With 25 such pixels in 100 the share is
    // 0.25.
    const QImage image = bar->grab().toImage();
    const QColor accent = bar->palette().color(QPalette::Highlight);
    int filled = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 30)
            ++filled;
    }
    return static_cast<double>(filled) / image.width();
}

// A job without progress slides a short piece along its bar, never a full one that reads as done; the
// batch's bar is busy too until a part of the batch is done, then shows what is done. Once nothing works,
// the status row's symbol says ready to save, and after saving, done.
TEST(Row, BusyBarsSlideAndTheStatusRowShowsItsSymbol) {
    RowWindow w;
    w.add("slow.png", slow);
    w.add("quick.png", ready);
    ASSERT_TRUE(waitUntil([&] { return jobIn(*w.model, 0, JobState::running) && jobIn(*w.model, 1, JobState::running); }));
    auto* overall = qobject_cast<ActivityBar*>(w.window->content()->overallBar());
    ASSERT_NE(overall, nullptr);
    // The row may not exist yet although its job is running, so the pointer is tested before its
    // bar is looked up.
    ASSERT_TRUE(waitUntil([&] { return w.row(0) && w.row(0)->findChild<ActivityBar*>()->isVisible(); }));
    ActivityBar* busy = w.row(0)->findChild<ActivityBar*>();
    EXPECT_TRUE(busy->isBusy());
    const double share = accentShare(busy);
    // The bounds tell a sliding piece from both an empty bar and a filled one.
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.5);
    const double before = busy->busyPosition();
    QTest::qWait(200);
    EXPECT_NE(busy->busyPosition(), before) << "the piece moves";
    EXPECT_TRUE(w.window->content()->phaseSymbol().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return jobIn(*w.model, 1, JobState::ready); }));
    QApplication::processEvents();
    // One of the two jobs is done, so the batch's bar stops sliding and shows a real share.
    EXPECT_FALSE(overall->isBusy());
    EXPECT_GT(accentShare(overall), 0.0);

    // Cancelling ends the batch without waiting for the slow job. The ready job is still unsaved,
    // which is why the symbol asks for saving first.
    w.model->cancelJob(w.model->jobs()[0].id);
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    QApplication::processEvents();
    EXPECT_FALSE(overall->isVisible());
    EXPECT_EQ(w.window->content()->phaseSymbol(), "square.and.arrow.down");
    EXPECT_TRUE(w.model->save(w.model->jobs()[1].id));
    QApplication::processEvents();
    EXPECT_EQ(w.window->content()->phaseSymbol(), "checkmark.circle.fill");
}

// Writes into a list that the test owns, because the badge itself is handed over to the batch end.
// An empty value stands for a cleared badge.
struct RecordedBadge : LauncherBadge {
    std::vector<std::optional<int>>* shown;
    explicit RecordedBadge(std::vector<std::optional<int>>* to) : shown(to) {}
    void show(std::optional<int> count) override { shown->push_back(count); }
};

TEST(Row, ABatchEndClearsTheBadgeAnnouncesOnceAndAsksForAttentionOnlyWhileInactive) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        RowWindow w;
        std::vector<std::optional<int>> badges;
        int attention = 0;
        BatchEnd& end = *w.window->batchEnd();
        end.setBadge(std::make_unique<RecordedBadge>(&badges));
        // The answer is fixed for each round, so the result does not depend on whether the test's
        // window really has the focus.
        end.isActive = [active] { return active; };
        end.requestAttention = [&] { ++attention; };
        std::vector<std::string> urls;
        for (const char* name : {"a.png", "b.png", "c.png"}) urls.push_back(fileURL(writeText(w.kept.path / name, ready)));
        // All three files go in with one call, so the first count shown is already 3 and not 1.
        w.model->add(urls);
        ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
        QApplication::processEvents();
        ASSERT_FALSE(badges.empty());
        EXPECT_EQ(badges.front(), 3);
        EXPECT_EQ(badges.back(), std::nullopt);
        // Sent only when the count changes: three jobs give at most 3, 2, 1 and none, whatever the publications.
        EXPECT_LE(badges.size(), 4u);
        // Counts may be skipped when jobs end close together, as in 3, 1, none, but the same value
        // must not be sent twice in a row.
        for (size_t i = 1; i < badges.size(); ++i) EXPECT_NE(badges[i], badges[i - 1]);
        // The hidden alert that screen readers speak (the offscreen platform has no accessibility bus).
        EXPECT_TRUE(end.announcer()->text().startsWith("Zendry finished. "));
        EXPECT_EQ(end.announcer()->accessibleName(), end.announcer()->text());
        EXPECT_EQ(attention, active ? 0 : 1);
    }
}

TEST(Row, ThumbnailsOfRealImagesPdfsAndVideosAndASymbolForAnOversizedOne) {
    Folder folder(ZENDRY_TEST_WORK_DIR);
    // Nothing from this machine's own thumbnail cache.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder.path / "cache").string()));
    using namespace testimages;
    // A photo large enough to be decoded at an eighth of its size.
    writeFile(folder.path / "a.jpg", jpegBytes(2400, 1600, 3, pattern(2400, 1600, 3)));
    writeFile(folder.path / "b.png", pngBytes(bitmapOf(300, 200, 4, pattern(300, 200, 4), platform::AlphaKind::straight)));
    comparetest::writePdf(folder.path / "c.pdf", {{612, 792}});
    videotest::writeClip(folder.path / "d.mp4", {.width = 160, .height = 96, .frames = 6});
    // Only the declared size is huge: 60000 by 60000 is 3.6 billion pixels, which must be turned
    // down before memory is taken for them.
    writeFile(folder.path / "huge.png", pngDeclaring(60000, 60000));
    struct Case {
        const char* name;
        bool isPDF, isVideo;
        QSize size;  // at 64 pixels
    };
    // The longer side becomes 64 and the other is rounded. 1600 of 2400 and 200 of 300 both give
    // 42.7, so 43; the page gives 64 * 612 / 792 = 49.5, just under the half, so 49; the clip
    // gives 64 * 96 / 160 = 38.4, so 38.
    for (const Case& c : {Case{"a.jpg", false, false, {64, 43}}, Case{"b.png", false, false, {64, 43}},
                          Case{"c.pdf", true, false, {49, 64}}, Case{"d.mp4", false, true, {64, 38}}}) {
        SCOPED_TRACE(c.name);
        FileThumbnail thumbnail;
        // The spy is connected before the file is set, so the signal cannot be missed. Right after
        // the call there is still no picture, because it is made in the background.
        QSignalSpy changed(&thumbnail, &FileThumbnail::pictureChanged);
        thumbnail.setFile(folder.path / c.name, c.isPDF, c.isVideo);
        EXPECT_FALSE(thumbnail.hasPicture());
        ASSERT_TRUE(changed.wait(10000));
        EXPECT_TRUE(thumbnail.hasPicture());
        const QImage picture = FileThumbnail::make(folder.path / c.name, 64, c.isPDF, c.isVideo);
        EXPECT_EQ(picture.size(), c.size);
    }
    // The PDF's first page: its black top-left quarter on white.
    const QImage page = FileThumbnail::make(folder.path / "c.pdf", 64, true, false);
    // The picture is 49 by 64, so its dark quarter ends near (24, 32). The two points lie well
    // inside and well outside it, away from the blurred edge, and the limits leave room for
    // scaling.
    EXPECT_LT(qGray(page.pixel(5, 5)), 40);
    EXPECT_GT(qGray(page.pixel(40, 50)), 215);
    // Declared past the image layer's ceiling, damaged or of the wrong kind: the symbol stays.
    EXPECT_TRUE(FileThumbnail::make(folder.path / "huge.png", 64).isNull());
    EXPECT_TRUE(FileThumbnail::make(folder.path / "b.png", 64, true, false).isNull());
    EXPECT_TRUE(FileThumbnail::make(folder.path / "b.png", 64, false, true).isNull());
    // A pipe under a video's or a PDF's name is never opened: its reader would wait on it for good.
    ASSERT_EQ(mkfifo((folder.path / "pipe.mp4").c_str(), 0600), 0);
    EXPECT_TRUE(FileThumbnail::make(folder.path / "pipe.mp4", 64, false, true).isNull());
    EXPECT_TRUE(FileThumbnail::make(folder.path / "pipe.mp4", 64, true, false).isNull());
    FileThumbnail symbol;
    // With both flags set the document symbol wins over the video one. It is there at once,
    // without a picture having been made.
    symbol.setFile(folder.path / "paper.pdf", true, true);
    EXPECT_EQ(symbol.symbol(), "doc.richtext");

    // A wholly transparent picture lies on a checkerboard of 4-pixel white and light grey squares.
    writeFile(folder.path / "clear.png", pngBytes(bitmapOf(64, 64, 4, std::vector<uint8_t>(64 * 64 * 4, 0),
                                                           platform::AlphaKind::straight)));
    FileThumbnail clear;
    QSignalSpy shown(&clear, &FileThumbnail::pictureChanged);
    clear.setFile(folder.path / "clear.png", false, false);
    ASSERT_TRUE(shown.wait(10000));
    const QImage drawn = clear.grab().toImage();
    // Takes positions on a grid of 32 by 32 and scales them to the grabbed image, so the samples
    // hit the same spots at any pixel ratio. In a grab 64 pixels wide, 6 becomes 12.
    const auto at = [&](int x, int y) { return drawn.pixelColor(x * drawn.width() / 32, y * drawn.height() / 32); };
    // Divided by 4, the three points fall into the squares (1, 2), (2, 2) and (2, 3). Each step
    // goes to a neighbouring square, so the colour must change each time.
    EXPECT_EQ(at(6, 9), QColor(0xff, 0xff, 0xff));
    EXPECT_EQ(at(10, 9), QColor(0xd6, 0xd6, 0xd6));
    EXPECT_EQ(at(10, 13), QColor(0xff, 0xff, 0xff));
    qunsetenv("XDG_CACHE_HOME");
}

// The shared desktop cache answers first, but only for the file as it is now.
TEST(Row, TheDesktopCacheIsUsedOnlyWhileItMatchesTheFile) {
    Folder folder(ZENDRY_TEST_WORK_DIR);
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder.path / "cache").string()));
    using namespace testimages;
    const fs::path file = folder.path / "photo.png";
    writeFile(file, pngBytes(bitmapOf(300, 200, 4, pattern(300, 200, 4), platform::AlphaKind::straight)));
    // The entry is found by the MD5 of this encoded URI, so the file name and the text stored in
    // the picture must come from the same bytes.
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    fs::create_directories(folder.path / "cache/thumbnails/normal");
    const QString entry = QString::fromStdString((folder.path / "cache/thumbnails/normal").string()) + "/" +
                          QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
    const auto writeEntry = [&](qint64 mtime) {
        // The size differs on purpose from the 64 by 43 that the photo itself would give, so the
        // size alone tells which source answered.
        QImage cached(128, 85, QImage::Format_RGB32);
        cached.fill(Qt::red);
        cached.setText("Thumb::URI", QString::fromUtf8(uri));
        cached.setText("Thumb::MTime", QString::number(mtime));
        ASSERT_TRUE(cached.save(entry, "png"));
    };
    // Whole seconds, the unit in which the entry stores its time.
    const qint64 mtime = QFileInfo(QString::fromStdString(file.string())).lastModified().toSecsSinceEpoch();
    writeEntry(mtime);
    // The cached picture comes back in its own size and is not scaled down to the 64 asked for.
    EXPECT_EQ(FileThumbnail::make(file, 64).size(), QSize(128, 85));
    // The entry now names a time 10 seconds before the file's, so it is passed over and the
    // picture is made from the photo: 64 * 200 / 300 is 42.7, rounded to 43.
    writeEntry(mtime - 10);  // the file changed since
    EXPECT_EQ(FileThumbnail::make(file, 64).size(), QSize(64, 43));
    qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace zendry::queuetest
