// The window's rows under load: photos added to the real (offscreen) window, compressed by the staged worker
// while the rows' thumbnails load, with a 16 ms probe of the event loop; gdk-pixbuf-thumbnailer over the
// same files, with the same parallelism, as the thumbnails' reference; then the 50 rows scrolled.
// Usage: zendry-bench-rows WORK COUNT
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/shell/ContentView.hpp"
#include "app/shell/FileThumbnail.hpp"
#include "app/shell/JobRowView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "bench/queue/BenchPhotos.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "platform/process/Process.hpp"

namespace fs = std::filesystem;
using namespace zendry;
using namespace zendry::benchphotos;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Every file read once, so that no run pays for the disk and the others not.
void warm(const std::vector<fs::path>& files) {
    std::vector<char> buffer(1 << 20);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The body is empty because the bytes aren't wanted, only their passage through the
        // system's file cache. The last, shorter read ends the loop, but its bytes have been read
        // by then.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
}

// gdk-pixbuf-thumbnailer -s 64 on every file, `parallel` at a time, through xargs.
double referenceThumbnails(const fs::path& work, const std::vector<fs::path>& photos, int parallel) {
    const fs::path out = freshPrivateFolder(work / "reference");
    const fs::path list = work / "reference-list";
    {
        // The inner block closes the stream, so the whole list is on file before xargs opens it.
        std::ofstream feed(list);
        // Two lines for a photo, its path and then its thumbnail's. With "-d \n" and "-n 2" xargs
        // passes one such pair to each call, and spaces in a path do no harm.
        for (size_t i = 0; i < photos.size(); ++i)
            feed << photos[i].string() << '\n' << (out / ("t" + std::to_string(i) + ".png")).string() << '\n';
    }
    const std::string jobs = std::to_string(parallel);
    const auto begin = Clock::now();
    const pid_t xargs = ::fork();
    // In the child, execlp returns only when it fails. _exit then leaves at once, without running
    // the exit handlers and buffers copied from the parent, and the 127 is seen as a failure
    // below.
    if (xargs == 0) {
        ::execlp("xargs", "xargs", "-d", "\n", "-a", list.c_str(), "-P", jobs.c_str(), "-n", "2",
                 "gdk-pixbuf-thumbnailer", "-s", "64", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(xargs, &status, 0);
    // Includes the start of one process per photo, which is part of what this reference costs.
    const double wall = seconds(begin, Clock::now());
    // A failure is reported but the time is still returned, so the ratios printed later mean
    // nothing after this message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::cerr << "gdk-pixbuf-thumbnailer failed\n";
    return wall;
}

// The rows' own thumbnail function on every file, `parallel` at a time, with nothing else running.
double ownThumbnails(const std::vector<fs::path>& photos, int parallel) {
    // A pool of its own, so the limit applies to these tasks alone and waitForDone waits for
    // nothing else.
    QThreadPool pool;
    pool.setMaxThreadCount(parallel);
    // Atomic because the tasks add to it from several threads at once.
    std::atomic<int> made{0};
    const auto begin = Clock::now();
    // The path is copied into the task, while the counter is shared by reference; that holds
    // because the function doesn't return before the pool is done. Each thumbnail that isn't null
    // adds 1.
    for (const fs::path& photo : photos)
        pool.start([&made, photo] { made += !FileThumbnail::make(photo, 64).isNull(); });
    pool.waitForDone();
    const double wall = seconds(begin, Clock::now());
    if (made != static_cast<int>(photos.size())) std::cerr << "thumbnails made " << made << "\n";
    return wall;
}

// All times are in seconds; main turns the short ones into milliseconds as it prints them.
struct WindowFigures {
    double thumbnails = 0;  // from the add until every row shows its picture
    double queue = 0;       // from the add until every job is done
    double longestGap = 0;  // of the probe's ticks, beyond its interval
    double gap99 = 0;
    size_t ticks = 0;
    int ready = 0;
    double scrollLongest = 0;  // one scroll step laid out and painted
    double scrollMean = 0;
};

// Builds the window and its model without the application object, adds the photos and lets a timer
// watch from inside the same event loop. The timer both measures how late the loop runs and
// decides when the run is over.
WindowFigures runWindow(const fs::path& work, const std::vector<fs::path>& photos) {
    QueueServices services;
    // The services that would ask the user or open a file manager do nothing here, so no dialog
    // can stop the run.
    services.chooseFiles = [](const FileChoice&) { return std::optional<std::vector<std::string>>(); };
    services.chooseFolder = [](const FolderChoice&) { return std::optional<fs::path>(); };
    services.reveal = [](const fs::path&) {};
    services.physicalMemory = platform::physicalMemoryBytes;
    services.temporaryFolder = freshPrivateFolder(work / "tmp");
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    services.worker = fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.rootName = scratchlayout::newRoot;
    UpdateController updates;
    WhatsNewController whatsNew;
    QueueModel model(services);
    MainWindow window(model, updates, whatsNew, [] {});
    window.resize(960, 720);
    window.show();
    // Lets the window's first layout and painting happen before the clock starts.
    QApplication::processEvents();

    WindowFigures figures;
    std::vector<double> gaps;
    std::vector<std::pair<double, double>> longGaps;  // (when, how long) of each gap past 50 ms
    const auto begin = Clock::now();
    // The first gap is counted from the start, so it takes in the time spent in model.add()
    // itself.
    auto lastTick = begin;
    bool thumbnailsDone = false;
    QEventLoop loop;
    QTimer probe;
    // Qt's default coarse timer may be off by 5 % of its interval, which would show up as gaps of
    // its own.
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(16);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        // A tick that comes 70 ms after the last one gives a gap of 54 ms, past the 50 ms limit,
        // so it is also listed by the time it began. A tick that comes early counts as 0.
        gaps.push_back(std::max(0.0, seconds(lastTick, now) - 0.016));
        if (gaps.back() > 0.050) longGaps.emplace_back(seconds(begin, lastTick), gaps.back());
        lastTick = now;
        const auto rows = window.content()->rows();
        // The number of rows is compared first, since all_of is true of an empty list. The flag
        // keeps the first time at which this held and spares later ticks the walk over the rows.
        if (!thumbnailsDone && rows.size() == photos.size() &&
            std::all_of(rows.begin(), rows.end(), [](JobRowView* row) { return row->thumbnail()->hasPicture(); })) {
            thumbnailsDone = true;
            figures.thumbnails = seconds(begin, now);
        }
        const auto& jobs = model.jobs();
        const bool done = jobs.size() == photos.size() && model.runningCount() == 0 &&
                          std::all_of(jobs.begin(), jobs.end(), [](const Job& job) { return jobstate::isDone(job.state); });
        // Both conditions end the loop, so the queue's time is that of the first tick at which the
        // pictures are there too. Like the thumbnails' time, it is only as fine as the ticks.
        if (done && thumbnailsDone) {
            figures.queue = seconds(begin, now);
            loop.quit();
        }
    });
    std::vector<std::string> urls;
    for (const fs::path& photo : photos) urls.push_back("file://" + photo.string());
    // Started before the photos are added, so that the probe is already due when the loop begins.
    probe.start();
    model.add(urls);
    loop.exec();
    probe.stop();

    figures.ticks = gaps.size();
    for (const auto& [when, length] : longGaps) std::printf("gap of %.1f ms at %.2f s\n", length * 1000, when);
    // Sorting loses the order in time, which is why the long gaps were kept in a list of their
    // own.
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) {
        figures.longestGap = gaps.back();
        // With 500 gaps this is index 495, so four gaps are longer or equal.
        figures.gap99 = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    }
    for (const Job& job : model.jobs()) figures.ready += job.state == JobState::ready;

    // Scrolling the finished list from top to bottom, each step laid out and painted at once.
    if (auto* scroll = window.content()->findChild<QScrollArea*>()) {
        QScrollBar* bar = scroll->verticalScrollBar();
        const int steps = 100;
        double total = 0;
        // Both ends are included, which makes 101 steps; the last one lands exactly on the
        // maximum.
        for (int i = 0; i <= steps; ++i) {
            QElapsedTimer step;
            step.start();
            // Multiplied before it is divided: with a maximum of 2500, step 1 goes to 25, where i
            // / steps in integers would stay 0 until the end.
            bar->setValue(bar->maximum() * i / steps);
            // repaint() paints before it returns; update() would only queue the painting, and the
            // clock would miss it.
            window.repaint();
            const double took = step.nsecsElapsed() / 1e9;
            total += took;
            figures.scrollLongest = std::max(figures.scrollLongest, took);
        }
        figures.scrollMean = total / (steps + 1);
    }
    // Called while the window and the model are both still alive; they are destroyed on return,
    // the window first.
    model.shutdown();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    // Built before the arguments are counted, because Qt takes its own options, such as -platform,
    // out of argc and argv.
    QApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: zendry-bench-rows WORK COUNT\n";
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const int count = std::stoi(argv[2]);
    // Nothing from the machine's own thumbnail cache.
    const fs::path cache = freshPrivateFolder(work / "cache");
    // Set before the first thumbnail is made, and inherited by the thumbnailer processes started
    // below.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.string()));
    const auto photos = makePhotos(work / "photos", count, 12, 24);
    // Must come before the three timed runs, or the first would pay for the disk alone.
    warm(photos);
    const int parallel = FileThumbnail::parallelism();

    // The three runs follow one another, so none competes with another for the processor, and the
    // first two use the same parallelism to make their ratio fair.
    const double reference = referenceThumbnails(work, photos, parallel);
    const double alone = ownThumbnails(photos, parallel);
    const WindowFigures window = runWindow(work, photos);

    std::printf("files %d (12 to 24 MP), thumbnail parallelism %d, ready copies %d\n", count, parallel, window.ready);
    std::printf("gdk-pixbuf-thumbnailer -s 64: %.2f s\n", reference);
    std::printf("rows' thumbnails, nothing else running: %.2f s (%.2f x the reference)\n", alone, alone / reference);
    // With a reference of 4.00 s, 5.60 s in the window is 1.40 times as long and within the goal.
    // The goals are only printed; missing one doesn't change the exit status.
    std::printf("rows' thumbnails in the window while the queue runs: %.2f s (%.2f x the reference, goal <= 1.5)\n",
                window.thumbnails, window.thumbnails / reference);
    std::printf("queue done after %.1f s; probe ticks %zu\n", window.queue, window.ticks);
    std::printf("event-loop gaps beyond 16 ms: longest %.1f ms (goal < 50), 99th percentile %.1f ms (goal < 20)\n",
                window.longestGap * 1000, window.gap99 * 1000);
    std::printf("scrolling 50 rows: a step laid out and painted in %.2f ms on average, %.2f ms at most\n",
                window.scrollMean * 1000, window.scrollLongest * 1000);
    return 0;
}
