#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/compare/CompareFixtures.hpp"
#include "app/compare/ComparisonView.hpp"
#include "app/compare/InspectorPanel.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"

namespace zendry::queuetest {
namespace {

// The window over a queue, with a quit request that only counts.
struct SheetWindow {
    Harness harness;
    UpdateController updates;
    WhatsNewController whatsNew{WhatsNewSetup{}};  // no notes, and the user's launch record left alone
    std::unique_ptr<QueueModel> model;
    std::unique_ptr<MainWindow> window;
    int quitRequests = 0;

    explicit SheetWindow(const fs::path& worker = ZENDRY_STAND_IN_WORKER) {
        model = std::make_unique<QueueModel>(harness.services(worker));
        window = std::make_unique<MainWindow>(*model, updates, whatsNew, [this] { ++quitRequests; });
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    ~SheetWindow() {
        // The window refers to the model, so it goes before the model is shut down.
        window.reset();
        model->shutdown();
    }
    PreviewSheet* open(const Uuid& job) {
        model->setPreview(job);
        PreviewSheet* sheet = window->previewSheet();
        // The sheet is there as soon as the preview is set, without a wait. A throw ends the test,
        // since googletest's fatal assertions cannot be used in a function that returns a value.
        if (sheet == nullptr) throw std::runtime_error("no sheet");
        return sheet;
    }
};

bool loaded(PreviewSheet* sheet) {
    // A sheet that has not begun is not loading either, so the count of started loads tells
    // finished from not started.
    return waitUntil([&] { return !sheet->loading() && sheet->loadsStarted() > 0; }, std::chrono::seconds(60));
}

// This becomes the content of report.pdf itself, so the source is not a PDF that could be
// rendered; the pages come from what the test puts in the scratch folder.
const char* pdfScript =
    "artifact result.pdf 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.pdf\"}\n";

// A PDF job left by the stand-in, its scratch folder filled as the worker leaves it: the renders of page
// 0, the private copy of a 5-page source and a 3-page copy.
TEST(PreviewSheet, PdfPagesComeFromTheRendersThenFromTheKeptCopy) {
    SheetWindow w;
    const Folder kept(ZENDRY_TEST_WORK_DIR);
    writeText(kept.path / "report.pdf", std::string(pdfScript) + std::string(200, '#') + "\n");
    w.model->add({fileURL(kept.path / "report.pdf")});
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }));
    const Job job = only(*w.model);
    ASSERT_EQ(job.state, JobState::ready) << job.detail;
    const fs::path scratch = *job.scratch;
    // The renders are 300 by 400, which lets the size check below confirm that page 0 came from
    // these images.
    QImage before(300, 400, QImage::Format_RGB32), after(300, 400, QImage::Format_RGB32);
    before.fill(Qt::white);
    after.fill(Qt::gray);
    ASSERT_TRUE(before.save(QString::fromStdString((scratch / "before.png").string())));
    ASSERT_TRUE(after.save(QString::fromStdString((scratch / "after.png").string())));
    comparetest::writePdf(scratch / "source-copy.pdf", std::vector<comparetest::PageSpec>(5));
    comparetest::writePdf(scratch / "result.pdf", std::vector<comparetest::PageSpec>(3));

    PreviewSheet* sheet = w.open(job.id);
    ASSERT_TRUE(loaded(sheet));
    ASSERT_TRUE(sheet->pair().has_value());
    EXPECT_TRUE(sheet->comparison().isPDF);
    // Five pages against three: the count is that of the shorter, as pages 3 and 4 of the source
    // have nothing to stand beside.
    EXPECT_EQ(sheet->comparison().pages.count, 3);
    EXPECT_TRUE(std::holds_alternative<LoupeSource::Rendered>(sheet->pair()->originalSource.value));
    EXPECT_EQ(sheet->pair()->original.size(), QSize(300, 400));
    EXPECT_EQ(sheet->areaShowing(), "comparison");
    EXPECT_TRUE(sheet->pageText()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->previousButton()->isEnabled());

    // From page 0 to 1 to 2, the last of three. The next button is disabled at once, before the
    // page has loaded.
    sheet->step(1);
    sheet->step(1);
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    // Asks for the kind of source as well, because a pair from page 0 would satisfy a plain check
    // for any pair.
    ASSERT_TRUE(waitUntil([&] {
        return !sheet->loading() && sheet->pair() &&
               std::holds_alternative<LoupeSource::PdfPage>(sheet->pair()->originalSource.value);
    }));
    const auto& page = std::get<LoupeSource::PdfPage>(sheet->pair()->originalSource.value);
    EXPECT_EQ(page.path, scratch / "source-copy.pdf");
    EXPECT_EQ(page.index, 2);

    // Without the copy's render, page 0 shows nothing; page 2 still renders.
    fs::remove(scratch / "after.png");
    sheet->step(-2);
    // One render without the other makes no pair, and the sheet does not fall back on the PDFs for
    // page 0. The area then shows the spinner though nothing is loading.
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading() && !sheet->pair(); }));
    EXPECT_EQ(sheet->areaShowing(), "spinner");
    EXPECT_FALSE(sheet->pageText()->isVisibleTo(sheet));
    sheet->step(2);
    EXPECT_TRUE(waitUntil([&] { return !sheet->loading() && sheet->pair().has_value(); }));

    // The job removed while the sheet is open: "/", nothing to compare, only Done.
    w.model->removeJob(job.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->title()->text(), "/");
    EXPECT_EQ(sheet->areaShowing(), "empty");
    // With no option below, the placeholder points at none.
    EXPECT_EQ(sheet->emptyText(), "Nothing to compare yet.");
    EXPECT_FALSE(sheet->saveButton()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->choiceButtons().empty());
    EXPECT_TRUE(sheet->doneButton()->isVisibleTo(sheet));
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    // Done clears the model's preview too, not just the window's sheet.
    EXPECT_TRUE(waitUntil([&] { return w.window->previewSheet() == nullptr && !w.model->preview(); }));
}

// A real JPEG through the real worker: the sheet shows it against its copy, the first Escape leaves the
// zoom, and Return saves the shown copy beside the original and closes the sheet.
TEST(PreviewSheet, RealCopyIsComparedAndSavedWithReturn) {
    SheetWindow w(fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker");
    const Folder kept(ZENDRY_TEST_WORK_DIR);
    testimages::JpegOptions best;
    // Full quality leaves the worker room to make the file smaller, so the job can end as ready.
    best.quality = 100;
    comparetest::writeJpeg(kept.path / "photo.jpg", 640, 480, 3, best);
    const std::string original = readText(kept.path / "photo.jpg");
    w.model->add({fileURL(kept.path / "photo.jpg")});
    ASSERT_TRUE(waitUntil([&] { return settled(*w.model); }, std::chrono::seconds(300)));
    const Job job = only(*w.model);
    ASSERT_EQ(job.state, JobState::ready) << job.detail;

    PreviewSheet* sheet = w.open(job.id);
    ASSERT_TRUE(loaded(sheet));
    ASSERT_TRUE(sheet->pair().has_value());
    EXPECT_FALSE(sheet->comparison().isPDF);
    EXPECT_EQ(sheet->pair()->pixelSize().width, 640);
    EXPECT_TRUE(sheet->inspector()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->pageText()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->choiceButtons().empty());
    EXPECT_TRUE(sheet->savesAs()->text().contains("next to the original")) << sheet->savesAs()->text().toStdString();

    QApplication::setActiveWindow(sheet);
    sheet->comparisonView()->surface()->setFocus();
    sheet->comparisonView()->toggleZoom();
    ASSERT_TRUE(sheet->comparisonView()->comparison().loupe.has_value());
    // The key goes to the widget with the focus, as it would from a user, or to the sheet when
    // nothing has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->comparison().loupe.has_value());
    EXPECT_TRUE(sheet->isVisible()) << "the first Escape only leaves the zoom";

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.window->previewSheet() == nullptr; }));
    // Saving must leave the original's bytes alone; the count below then shows that exactly one
    // file was added beside it.
    EXPECT_EQ(readText(kept.path / "photo.jpg"), original);
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(kept.path))
        if (entry.path().filename() != "photo.jpg") ++copies;
    EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace zendry::queuetest
