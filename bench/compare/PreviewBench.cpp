// The preview sheet's load, through the real window and queue: Preview on a finished 48 MP JPEG job,
// then 20 quick page turns of a 40-page PDF job, with a 16 ms probe of the event loop; and the time
// from Preview to the first pair shown against gdk-pixbuf-thumbnailer of the same two files.
// Usage: bench_preview WORKDIR
// The program is also the queue's worker here (bench_preview REQUEST RESULT): it hands back the
// files prepared beside the source in SOURCE.made/, so the bench times the sheet and not an encoder.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/compare/ComparisonView.hpp"
#include "app/compare/PreviewRenderer.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "bench/compare/BenchFiles.hpp"
#include "core/scratch/ScratchLayout.hpp"

using namespace zendry;
using namespace zendry::comparebench;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 40, kTurns = 20;
constexpr int kTurnMs = 40;  // a held arrow key repeats about this fast

// The worker's side: copies SOURCE.made/* into the scratch folder and reports the "result." file.
int actAsWorker(const fs::path& requestFile, const fs::path& resultFile) {
    std::ifstream in(requestFile);
    const nlohmann::json request = nlohmann::json::parse(in, nullptr, false);
    if (!request.is_object()) return 65;
    const fs::path source = request.at("input").get<std::string>();
    const fs::path scratch = request.at("scratch").get<std::string>();
    std::string artifact;
    for (const auto& entry : fs::directory_iterator(fs::path(source.string() + ".made"))) {
        fs::copy_file(entry.path(), scratch / entry.path().filename(), fs::copy_options::overwrite_existing);
        if (entry.path().filename().string().starts_with("result.")) artifact = entry.path().filename().string();
    }
    if (artifact.empty()) return 66;
    const nlohmann::json result = {{"version", 1},
                                   {"outcome", "ready"},
                                   {"message", "Smaller."},
                                   {"originalBytes", fs::file_size(source)},
                                   {"resultBytes", fs::file_size(scratch / artifact)},
                                   {"artifact", artifact}};
    std::ofstream(resultFile) << result.dump();
    return 0;
}

QueueServices services(const fs::path& work, const fs::path& self) {
    QueueServices s;
    s.chooseFiles = [](const FileChoice&) { return std::optional<std::vector<std::string>>(); };
    s.chooseFolder = [](const FolderChoice&) { return std::optional<fs::path>(); };
    s.reveal = [](const fs::path&) {};
    s.beginActivity = [](const std::string&) { return WorkActivity::Token(1); };
    s.endActivity = [](WorkActivity::Token) {};
    s.physicalMemory = [] { return uint64_t(16) << 30; };
    s.temporaryFolder = work / "tmp";
    s.resourcesFolder = ZENDRY_STAGE_SHARE;
    s.worker = self;
    s.rootName = scratchlayout::newRoot;
    return s;
}

// Runs the event loop until the condition holds; gives up the whole run after five minutes.
void waitUntil(const std::function<bool()>& condition) {
    if (condition()) return;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (condition()) loop.quit();
        if (clock.elapsed() > 300000) {
            std::fprintf(stderr, "timed out\n");
            std::exit(1);
        }
    });
    poll.start(2);
    loop.exec();
}

// The longest time between two ticks of a 16 ms timer: how long the main thread kept the loop waiting,
// and when (ms after start) that gap ended.
class LoopProbe {
public:
    struct Gap {
        qint64 length = 0, endedAt = 0;
    };
    LoopProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = {};
        timer_.start(16);
    }
    Gap stop() {
        tick();
        timer_.stop();
        return longest_;
    }
    qint64 now() const { return clock_.elapsed(); }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        if (now - last_ > longest_.length) longest_ = {now - last_, now};
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    Gap longest_;
};

// Set once the widget has finished its first paint while `ready` holds: the pair is on the screen.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> ready) : ready_(std::move(ready)) {
        widget->installEventFilter(this);
    }
    bool done = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The paint runs after this filter; the zero timer fires once it has ended.
        if (event->type() == QEvent::Paint && !done && ready_()) QTimer::singleShot(0, this, [this] { done = true; });
        return false;
    }

private:
    std::function<bool()> ready_;
};

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

const Job& jobOf(const QueueModel& model, const fs::path& source) {
    for (const Job& j : model.jobs())
        if (j.source == source) return j;
    std::fprintf(stderr, "no job for %s\n", source.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) return actAsWorker(argv[1], argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_preview WORKDIR\n");
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    // A session of its own: nothing of the user's settings is read or written.
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
                                           std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"TMPDIR", "tmp"}}) {
        fs::create_directories(work / folder);
        fs::permissions(work / folder, fs::perms::owner_all);
        setenv(variable, (work / folder).c_str(), 1);
    }

    // The two jobs' files: each source with the copy the worker will hand back beside it.
    const fs::path photo = work / "photo.jpg", report = work / "report.pdf";
    fs::create_directories(work / "photo.jpg.made");
    fs::create_directories(work / "report.pdf.made");
    writeJpeg(photo, 92);
    writeJpeg(work / "photo.jpg.made" / "result.jpg", 60);
    writePdf(report, kPages, 1500);
    writePdf(work / "report.pdf.made" / "result.pdf", kPages, 900);
    std::printf("48 MP JPEG pair: %.1f MB and %.1f MB; %d-page PDF pair: %.1f MB and %.1f MB\n",
                fs::file_size(photo) / 1e6, fs::file_size(work / "photo.jpg.made" / "result.jpg") / 1e6, kPages,
                fs::file_size(report) / 1e6, fs::file_size(work / "report.pdf.made" / "result.pdf") / 1e6);

    // The offscreen platform's note on every window shown is noise here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints"))) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Page 0 of a PDF is shown from the worker's renders of both sides, at the page's 2400-pixel size.
    for (const auto& [pdf, png] : {std::pair{report, work / "report.pdf.made" / "before.png"},
                                   std::pair{work / "report.pdf.made" / "result.pdf", work / "report.pdf.made" / "after.png"}}) {
        std::optional<QImage> page = PreviewRenderer::renderPdfPage(pdf, 0, SizeD{2400, 2400});
        if (!page || !page->save(QString::fromStdString(png.string()))) return 1;
    }

    // Updates and release notes with nothing stored and nothing to fetch: no settings file is synced
    // and no check runs on the main thread while the sheet is timed.
    UpdateController updates{UpdateControllerSetup{}};
    WhatsNewController whatsNew{WhatsNewSetup{}};
    QueueModel model(services(work, fs::read_symlink("/proc/self/exe")));
    {
        MainWindow window(model, updates, whatsNew, [] {});
        window.resize(1440, 900);
        window.show();
        model.add({"file://" + photo.string(), "file://" + report.string()});
        waitUntil([&] {
            if (model.jobs().size() != 2) return false;
            for (const Job& j : model.jobs())
                if (j.state == JobState::queued || j.state == JobState::running) return false;
            return model.runningCount() == 0;
        });
        for (const fs::path& source : {photo, report})
            if (jobOf(model, source).state != JobState::ready) {
                std::fprintf(stderr, "%s did not finish: %s\n", source.c_str(), jobOf(model, source).detail.c_str());
                return 1;
            }

        LoopProbe probe;
        // (1) Preview on the JPEG job until the pair is painted, three times; the probe runs throughout.
        double firstPair = 1e9;
        LoopProbe::Gap imageGap;
        qint64 sheetMadeAt = 0, pairShownAt = 0;
        for (int run = 0; run < 3; ++run) {
            probe.start();
            QElapsedTimer clock;
            clock.start();
            model.setPreview(jobOf(model, photo).id);
            PreviewSheet* sheet = window.previewSheet();
            if (sheet == nullptr) return 1;
            const qint64 made = probe.now();
            PaintWatch painted(sheet->comparisonView(), [sheet] { return sheet->pair().has_value(); });
            waitUntil([&] { return painted.done; });
            firstPair = std::min(firstPair, clock.nsecsElapsed() / 1e9);
            const qint64 shown = probe.now();
            // The sheet stays up a moment, as a person looks before closing it.
            QElapsedTimer rest;
            rest.start();
            waitUntil([&] { return rest.elapsed() >= 300; });
            sheet->reject();
            waitUntil([&] { return window.previewSheet() == nullptr; });
            const LoopProbe::Gap gap = probe.stop();
            if (gap.length > imageGap.length) {
                imageGap = gap;
                sheetMadeAt = made;
                pairShownAt = shown;
            }
        }
        const std::string thumbnailer = "gdk-pixbuf-thumbnailer -s 2600 '" + photo.string() + "' '" +
                                        (work / "a.png").string() + "' && gdk-pixbuf-thumbnailer -s 2600 '" +
                                        (work / "photo.jpg.made" / "result.jpg").string() + "' '" +
                                        (work / "b.png").string() + "'";
        const double reference = bestOf(3, [&] { shell(thumbnailer); });
        std::printf("Preview to first pair shown (48 MP JPEG pair, best of 3): %.0f ms; gdk-pixbuf-thumbnailer -s 2600 "
                    "of both files %.0f ms; ratio %.2f (goal <= 1.5)\n",
                    firstPair * 1e3, reference * 1e3, firstPair / reference);
        std::printf("opening the JPEG pair's sheet: longest event-loop gap %lld ms (goal < 50), ending %lld ms after "
                    "Preview (sheet made at %lld ms, pair painted at %lld ms)\n",
                    (long long)imageGap.length, (long long)imageGap.endedAt, (long long)sheetMadeAt,
                    (long long)pairShownAt);

        // (2) The PDF job: page 0 from the renders, then 20 pages turned one every 40 ms.
        probe.start();
        model.setPreview(jobOf(model, report).id);
        PreviewSheet* sheet = window.previewSheet();
        if (sheet == nullptr) return 1;
        waitUntil([&] { return sheet->pair().has_value() && sheet->comparison().pages.count == kPages; });
        int turns = 0;
        QTimer turner;
        turner.setTimerType(Qt::PreciseTimer);
        QObject::connect(&turner, &QTimer::timeout, [&] {
            if (turns++ < kTurns) sheet->nextButton()->click();
        });
        QElapsedTimer clock;
        clock.start();
        const qint64 turnsFrom = probe.now();
        turner.start(kTurnMs);
        waitUntil([&] {
            return turns >= kTurns && !sheet->loading() && sheet->pair() &&
                   std::holds_alternative<LoupeSource::PdfPage>(sheet->pair()->originalSource.value) &&
                   std::get<LoupeSource::PdfPage>(sheet->pair()->originalSource.value).index == kTurns;
        });
        const double lastPage = clock.nsecsElapsed() / 1e9;
        turner.stop();
        const LoopProbe::Gap pdfGap = probe.stop();
        std::printf("%d page turns of the %d-page PDF, one every %d ms: page %d shown %.0f ms after the first turn, "
                    "%d loads started; longest event-loop gap %lld ms (goal < 50), ending %lld ms after Preview "
                    "(turns from %lld ms)\n",
                    kTurns, kPages, kTurnMs, kTurns, lastPage * 1e3, sheet->loadsStarted(), (long long)pdfGap.length,
                    (long long)pdfGap.endedAt, (long long)turnsFrom);
        sheet->reject();
        waitUntil([&] { return window.previewSheet() == nullptr; });
    }
    model.shutdown();
    return 0;
}
