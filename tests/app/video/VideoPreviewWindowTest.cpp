// The real window under the X server that xvfb-run started: a video compressed by the real worker, its
// preview opened from the main window, and a picture of it saved (ZENDRY_PREVIEW_SHOT, else beside the
// test program).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/common/SheetSize.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/video/VideoComparisonView.hpp"
#include "app/video/VideoControlBar.hpp"
#include "app/video/VideoFactsTable.hpp"
#include "app/video/VideoPair.hpp"
#include "core/text/Language.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "tests/app/video/VideoFixtures.hpp"

namespace zendry {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds deadline) {
    return QTest::qWaitFor(condition, static_cast<int>(std::chrono::milliseconds(deadline).count()));
}

fs::path shotPath(const std::string& name) {
    const char* folder = std::getenv("ZENDRY_PREVIEW_SHOT");
    return fs::path(folder && *folder ? folder : ZENDRY_PREVIEW_SHOT_DIR) / name;
}

QueueServices stagedServices() {
    QueueServices services = ZendryApp::applicationServices();
    services.worker = fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    return services;
}

// What the X server holds as the sheet's size hints, which a window manager keeps it to: xprop's lines
// "program specified minimum size: W by H" and the same for the maximum.
std::pair<QSize, QSize> sizeHintsOf(QWidget* window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "WM_NORMAL_HINTS"});
    if (!xprop.waitForFinished(10000)) return {};
    const QString said = QString::fromUtf8(xprop.readAllStandardOutput());
    const auto hint = [&](const QString& which) {
        const QRegularExpressionMatch m =
            QRegularExpression("program specified " + which + " size: (\\d+) by (\\d+)").match(said);
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    };
    return {hint("minimum"), hint("maximum")};
}

// The picture, the control bar and the facts table stack apart inside the sheet, each control at its
// full height: nothing is drawn over the controls.
void expectControlsClearOfThePicture(QWidget& sheet, VideoComparisonView& view) {
    const auto inSheet = [&](const QWidget* w) { return QRect(w->mapTo(&sheet, QPoint(0, 0)), w->size()); };
    const QRect picture = inSheet(view.areaWidget());
    const VideoControlBar& bar = *view.controls();
    int barBottom = 0;
    for (const QWidget* control : std::initializer_list<const QWidget*>{bar.playButton(), bar.slider(), bar.timeLabel()}) {
        const QRect c = inSheet(control);
        EXPECT_GT(c.top(), picture.bottom()) << control->metaObject()->className() << " under the picture";
        EXPECT_GE(c.height(), control->sizeHint().height()) << control->metaObject()->className() << " squeezed";
        barBottom = std::max(barBottom, c.bottom());
    }
    EXPECT_GT(inSheet(view.factsTable()).top(), barBottom);
    EXPECT_LE(inSheet(view.factsTable()).bottom(), sheet.height());
}

// The two title chips keep apart inside the picture, each with its whole title or the start of it elided;
// the help line under the picture shows its whole text, wrapped as the font needs, inside the sheet and
// clear of the save hint beside it.
void expectChipsApartAndCaptionWhole(PreviewSheet& sheet, VideoComparisonView& view) {
    const auto [left, right] = view.chips();
    const QRectF area(0, 0, view.area().width, view.area().height);
    for (const auto& [chip, title] : {std::pair(left, view.leftChipText()), std::pair(right, view.rightChipText())}) {
        if (chip.text.isEmpty()) continue;
        EXPECT_TRUE(area.contains(chip.capsule)) << chip.text.toStdString();
        const bool elided = chip.text.endsWith(QChar(0x2026)) && title.startsWith(chip.text.chopped(1));
        EXPECT_TRUE(chip.text == title || elided) << chip.text.toStdString() << " of " << title.toStdString();
    }
    if (!left.text.isEmpty() && !right.text.isEmpty()) {
        EXPECT_LT(left.capsule.right(), right.capsule.left())
            << left.text.toStdString() << " meets " << right.text.toStdString() << " in an area " << area.width() << " wide";
    }

    const QLabel& caption = *sheet.caption();
    EXPECT_EQ(caption.text().toStdString(),
              "Space plays both \u00b7 \u2190 \u2192 step one frame \u00b7 drag the divider \u00b7 double-click for 100 %");
    const auto inSheet = [&](const QWidget& w) { return QRect(w.mapTo(&sheet, QPoint(0, 0)), w.size()); };
    EXPECT_TRUE(sheet.rect().contains(inSheet(caption)));
    EXPECT_GT(inSheet(caption).top(), inSheet(view).bottom());
    const QRect text = caption.contentsRect();
    const QRect needed = QFontMetrics(caption.font()).boundingRect(text, Qt::TextWordWrap, caption.text());
    EXPECT_LE(needed.width(), text.width()) << "the help line runs past its label";
    EXPECT_LE(needed.height(), text.height()) << "the help line is cut short at " << text.width() << " wide";
    if (sheet.savesAs()->isVisible()) {
        EXPECT_FALSE(inSheet(caption).intersects(inSheet(*sheet.savesAs())));
    }
}

// Opens `source` in the shown window and waits for its one job to end; `job` is that job as it ended.
void compressInShownWindow(ZendryApp& app, const fs::path& source, Job& job) {
    app.delegate().open(Launch{{source.string()}, false}.urls());
    app.window()->resize(960, 720);
    app.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
    QueueModel& model = app.model();
    ASSERT_TRUE(waitFor(
        [&] { return model.jobs().size() == 1 && model.jobs().front().state != JobState::queued &&
                     model.jobs().front().state != JobState::running && model.runningCount() == 0; },
        std::chrono::seconds(240)));
    job = model.jobs().front();
}

TEST(VideoPreviewWindow, AFinishedVideoJobsPreviewShowsBothVideosInStep) {
    testimages::TempDir folder;
    const fs::path source = folder / "Harbour walk.mp4";
    videotest::writeClip(source, {.width = 640, .height = 360, .frames = 60, .audio = true,
                                  .bt709 = true, .crf = 8, .grain = 24});

    ZendryApp app(stagedServices());
    Job job;
    ASSERT_NO_FATAL_FAILURE(compressInShownWindow(app, source, job));
    ASSERT_EQ(job.state, JobState::ready) << job.detail;
    QueueModel& model = app.model();

    model.setPreview(job.id);
    PreviewSheet* sheet = app.window()->previewSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->areaShowing().toStdString(), "video");
    VideoComparisonView* view = sheet->videoView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->original(), job.source);
    ASSERT_TRUE(job.response && job.response->artifact && job.scratch);
    EXPECT_EQ(view->copy(), *job.scratch / *job.response->artifact);
    ASSERT_TRUE(waitFor([&] { return view->facts() && view->pair().isReady() && !view->pair().seeking(); },
                        std::chrono::seconds(20)));
    EXPECT_EQ(view->leftChipText().toStdString(), "Original");
    EXPECT_EQ(view->rightChipText().toStdString(), "Share copy · SDR");
    EXPECT_EQ(view->factsTable()->rows().size(), 5u);
    expectChipsApartAndCaptionWhole(*sheet, *view);

    // A few frames on, both sides show the same one.
    for (int i = 0; i < 7; ++i) view->key(ComparisonSurface::Key::right);
    ASSERT_TRUE(waitFor([&] { return !view->pair().seeking(); }, std::chrono::seconds(10)));
    QTest::qWait(300);
    EXPECT_EQ(videotest::frameIndexOf(view->pair().frame(VideoPair::Side::original)), 7);
    EXPECT_EQ(videotest::frameIndexOf(view->pair().frame(VideoPair::Side::copy)), 7);
    view->setFraction(0.42);
    QTest::qWait(100);
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(shotPath("video-preview.png").string()), "PNG"));
    // The smallest frame the sheet is given over the window: still apart and whole there.
    app.window()->resize(520, 400);
    QTest::qWait(120);
    EXPECT_EQ(sheet->size(), sheetsize::over(app.window()->size()));
    expectChipsApartAndCaptionWhole(*sheet, *view);
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(shotPath("video-preview-upright-smallest.png").string()), "PNG"));
    app.window()->resize(960, 720);
    QTest::qWait(120);

    view->controls()->sideBySideButton()->click();
    view->press({view->area().width * 0.25, view->area().height * 0.5}, 2);
    QTest::qWait(300);
    EXPECT_TRUE(view->loupe());
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(shotPath("video-preview-side-by-side.png").string()), "PNG"));

    // Closing the preview takes the view and its players with it.
    model.setPreview(std::nullopt);
    EXPECT_TRUE(waitFor([&] { return app.window()->previewSheet() == nullptr; }, std::chrono::seconds(10)));
    model.shutdown();
}

// A clip whose display matrix turns it a quarter: its preview opened, resized with the window while it
// shows, played, closed with Done and opened again, three times over. Each time both sides show the picture
// upright (taller than wide) at the size their panes ask for, the sheet keeps its frame over the window at
// every size, the smallest included, with the controls clear of the picture, and the job outlives every
// preview.
TEST(VideoPreviewWindow, ATurnedClipsPreviewReopensAndResizes) {
    testimages::TempDir folder;
    const fs::path source = folder / "Phone clip.mp4";
    videotest::writeClip(source, {.width = 320, .height = 180, .frames = 45, .audio = true, .clockwise = 90,
                                  .bt709 = true, .crf = 10, .grain = 16});

    ZendryApp app(stagedServices());
    Job job;
    ASSERT_NO_FATAL_FAILURE(compressInShownWindow(app, source, job));
    ASSERT_EQ(job.state, JobState::ready) << job.detail;
    QueueModel& model = app.model();

    const QSize sizes[] = {{960, 720}, {700, 980}, {1240, 520}, {520, 400}, {1100, 860}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        model.setPreview(job.id);
        PreviewSheet* sheet = app.window()->previewSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        VideoComparisonView* view = sheet->videoView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(waitFor([&] { return view->facts() && view->pair().isReady() && !view->pair().seeking(); },
                            std::chrono::seconds(20)));
        EXPECT_EQ(view->pair().videoSize(VideoPair::Side::original), QSize(180, 320));
        for (const QSize& size : sizes) {
            app.window()->resize(size);
            // Dragged smaller, as a user might try: the sheet keeps the frame it has over the window.
            sheet->resize(999, 251);
            QTest::qWait(120);
            const QSize frame = sheetsize::over(app.window()->size());
            EXPECT_EQ(sheet->size(), frame);
            EXPECT_EQ(sizeHintsOf(sheet), std::pair(frame, frame));
            expectControlsClearOfThePicture(*sheet, *view);
            expectChipsApartAndCaptionWhole(*sheet, *view);
            if (size == sizes[3] && round == 0) {
                EXPECT_TRUE(sheet->grab().save(QString::fromStdString(shotPath("video-preview-smallest.png").string()), "PNG"));
            }
        }
        view->pair().play();
        QTest::qWait(400);
        view->pair().pause();
        ASSERT_TRUE(waitFor([&] { return !view->pair().seeking(); }, std::chrono::seconds(10)));
        QTest::qWait(200);
        for (VideoPair::Side side : {VideoPair::Side::original, VideoPair::Side::copy}) {
            const QImage& frame = view->pair().frame(side);
            ASSERT_FALSE(frame.isNull());
            EXPECT_GT(frame.height(), frame.width()) << "upright, as the matrix says";
        }
        sheet->doneButton()->click();
        ASSERT_TRUE(waitFor([&] { return app.window()->previewSheet() == nullptr; }, std::chrono::seconds(10)));
        QTest::qWait(100);  // the sheet's deferred deletion, with its players and their threads
        ASSERT_EQ(model.jobs().size(), 1u);
    }
    EXPECT_EQ(model.jobs().front().state, JobState::ready);
    model.shutdown();
}

}  // namespace
}  // namespace zendry

int main(int argc, char** argv) {
    // A private home and runtime folder: the run leaves nothing in the user's own.
    static zendry::testimages::TempDir session;
    for (const char* name : {"home", "runtime", "tmp"}) {
        std::filesystem::create_directory(session / name);
        std::filesystem::permissions(session / name, std::filesystem::perms::owner_all);
    }
    setenv("HOME", (session / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (session / "runtime").c_str(), 1);
    setenv("TMPDIR", (session / "tmp").c_str(), 1);
    // No session bus: asked for one, the desktop services answer at once that there is none, where an
    // unset address would have D-Bus try to start one through the X server.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (session / "no-bus").string()).c_str(), 1);
    zendry::language::pin(zendry::Language::english);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
