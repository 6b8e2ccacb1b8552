// The window's memory after previews: real files compressed by the staged worker in the real window, then
// their previews opened, used (1:1 loupe, page turns, a second of playback) and closed again and again,
// with the idle resident set read after each close.
// Usage: zendry-bench-previews WORK [ROUNDS]
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/compare/ComparisonView.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/video/VideoComparisonView.hpp"
#include "app/video/VideoPair.hpp"
#include "bench/compare/BenchFiles.hpp"
#include "bench/queue/BenchPhotos.hpp"
#include "core/text/Language.hpp"
#include "platform/process/FreedMemory.hpp"

namespace fs = std::filesystem;
using namespace zendry;

namespace {

// Resident set of this process in MB, from the kernel's own count.
double residentMB() {
    // The kernel writes this file anew for each opening, so every call reads the present figure.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line looks like "VmRSS:   204800 kB". What follows the six characters of the label goes
    // to stod, which skips the blanks and stops at the unit; 204800 kB divided by 1024 gives 200.0
    // MB.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    // Reached when the file can't be opened or has no such line.
    return 0;
}

// The allocator's view: bytes in use and bytes it keeps free in its arenas, MB.
std::pair<double, double> heapMB() {
    // mallinfo2 counts in size_t where the older mallinfo used int, so a heap past 2 GB doesn't
    // wrap.
    const struct mallinfo2 m = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks; image buffers
    // are often of that size, so both are added for the bytes in use.
    return {double(m.uordblks + m.hblkhd) / 1048576.0, double(m.fordblks) / 1048576.0};
}

// One turn of an event loop as the application's own would run it; outside exec() deferred deletions wait
// for a loop that never comes, so they are sent here as that loop would.
void turn() {
    // Handles what is pending, for 20 ms at most, so that a steady stream of events can't keep the
    // caller from testing its condition or its clock.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The null receiver means every object with a deletion waiting. Without this, closed sheets
    // would stay in memory and be counted in the figures.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
}

// Tests the condition before the clock, so one that already holds returns true without a turn of
// the loop. The limit is looked at between turns and can be overrun by the length of one turn.
bool waitFor(const std::function<bool()>& condition, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > seconds * 1000) return false;
        turn();
    }
    return true;
}

// Waits with events still delivered; a plain sleep would hold up playback, painting and deletions.
void idle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) turn();
}

// A screenshot-like picture: flat panels, text and a soft shadow, with a transparent margin.
void writeScreenshot(const fs::path& file) {
    QImage image(2560, 1600, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds whatever was in its memory, so it is cleared before anything is drawn.
    // What no panel covers later stays transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow comes first and lies 8 pixels right of and below the panel, which then covers all
    // of it but a strip along two edges.
    p.fillRect(QRect(40, 40, 2480, 1520), QColor(0, 0, 0, 60));
    p.fillRect(QRect(32, 32, 2480, 1520), QColor(246, 246, 248));
    p.fillRect(QRect(32, 32, 420, 1520), QColor(228, 232, 240));
    QFont font("DejaVu Sans", 22);
    p.setFont(font);
    for (int i = 0; i < 40; ++i) {
        p.setPen(QColor(40 + i * 3, 50, 70));
        p.drawText(500, 120 + i * 36, QString("Line %1 of the report: quarterly figures, notes and a chart").arg(i));
    }
    // The bars share one foot at 1440: bar 0 starts at 1400 and is 40 high, bar 11 starts at 630
    // and is 810 high.
    for (int i = 0; i < 12; ++i) p.fillRect(QRect(1700 + i * 60, 1400 - i * 70, 44, i * 70 + 40), QColor::fromHsv(i * 30, 160, 220));
    // The painter has to let go of the image before it is saved.
    p.end();
    image.save(QString::fromStdString(file.string()), "PNG");
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::cerr << "failed: " << command << "\n";
        std::exit(1);
    }
}

struct Files {
    std::vector<fs::path> photos;  // two 24 MP JPEGs
    fs::path screenshot, pdf, video, turned;
};

// Makes only the files that are missing, so a later run with the same WORK folder measures the
// same inputs and skips the slow encoding. After a change to how a file is made, the old one must
// be deleted by hand.
Files makeFiles(const fs::path& folder) {
    fs::create_directories(folder);
    Files f;
    // 5657 by 4243 is about 24 million pixels. The last argument is 7 for one photo and 8 for the
    // other.
    for (int i = 0; i < 2; ++i) {
        const fs::path photo = folder / ("photo-" + std::to_string(i) + "-24mp.jpg");
        if (!fs::exists(photo)) benchphotos::writePhoto(photo, 5657, 4243, static_cast<unsigned>(7 + i));
        f.photos.push_back(photo);
    }
    f.screenshot = folder / "screenshot.png";
    if (!fs::exists(f.screenshot)) writeScreenshot(f.screenshot);
    f.pdf = folder / "report.pdf";
    if (!fs::exists(f.pdf)) comparebench::writePdf(f.pdf, 4, 800);
    f.video = folder / "harbour-1080p.mp4";
    if (!fs::exists(f.video))
        run("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=6 -f lavfi -i "
            "sine=frequency=440:duration=6 -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -c:a aac -b:a 192k '" +
            f.video.string() + "'");
    // Stored as 1280 by 720 and tagged with a rotation of 90 in its metadata, unlike the video
    // above.
    f.turned = folder / "phone-turned.mp4";
    if (!fs::exists(f.turned))
        run("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 -f lavfi -i "
            "sine=frequency=330:duration=4 -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -c:a aac "
            "-metadata:s:v rotate=90 '" + f.turned.string() + "'");
    return f;
}

struct Step {
    std::string name;
    double rss = 0;
    double inUse = 0;
    double keptFree = 0;
};

// Opens one job's preview, uses it as a person would and closes it with Done.
bool preview(ZendryApp& app, const Job& job) {
    // Only asks for the preview; the sheet turns up later, while the loop runs.
    app.model().setPreview(job.id);
    PreviewSheet* sheet = nullptr;
    // The pointer is assigned inside the condition, so the sheet that was found visible is the one
    // used below. It stays null until the window has one.
    if (!waitFor([&] { return (sheet = app.window()->previewSheet()) && sheet->isVisible(); }, 20)) return false;
    if (VideoComparisonView* video = sheet->videoView()) {
        // Playback starts only once the copy's side has a picture, so the second that follows is
        // spent on decoded frames.
        if (!waitFor([&] { return video->pair().isReady() && !video->pair().frame(VideoPair::Side::copy).isNull(); }, 30))
            return false;
        video->pair().play();
        idle(1000);
        video->pair().pause();
        idle(300);
    } else {
        if (!waitFor([&] { return sheet->pair().has_value() && !sheet->loading(); }, 60)) return false;
        // Only a document of several pages has a page to turn. The wait is for page index 1, the
        // second page, and for its pair to be loaded. A timeout here goes on to the loupe and does
        // not fail the preview.
        if (sheet->comparison().pages.count > 1) {
            sheet->step(1);
            waitFor([&] { return sheet->comparison().pages.index == 1 && sheet->pair() && !sheet->loading(); }, 30);
        }
        ComparisonView* view = sheet->comparisonView();
        idle(200);
        view->toggleZoom();
        // The zoom is only a request as well; the crops arrive later, and closing before them
        // would leave the loupe's memory out of the measurement.
        waitFor([&] { return view->crops().has_value(); }, 30);
        idle(200);
    }
    sheet->doneButton()->click();
    // The preview counts as closed when the window no longer holds a sheet. From here on the
    // sheet's pointer must not be used.
    return waitFor([&] { return app.window()->previewSheet() == nullptr; }, 20);
}

Step measure(const std::string& name) {
    // Long enough for every deferred deletion, the renderer's last delivery and what follows a close.
    idle(4000);
    const auto [inUse, keptFree] = heapMB();
    return {name, residentMB(), inUse, keptFree};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zendry-bench-previews WORK [ROUNDS]\n";
        return 2;
    }
    // As the program's own main does.
    platform::limitRetainedMemory();
    // Made absolute because each job's source is later compared with these paths to find the job
    // of a file.
    const fs::path work = fs::absolute(argv[1]);
    // atoi gives 0 for text that is no number, and max turns that, or a negative count, into one
    // round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const fs::path session = benchphotos::freshPrivateFolder(work / "session");
    // Gives the run its own home, settings, cache and temporary folder, so that it neither reads
    // nor changes the user's. It must come before QApplication, since Qt and the libraries under
    // it may read these variables once, as they start. The runtime folder has to be open to its
    // owner alone, which is why the permissions are set.
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
                                           std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                           std::pair{"TMPDIR", "tmp"}}) {
        fs::create_directory(session / folder);
        fs::permissions(session / folder, fs::perms::owner_all);
        setenv(variable, (session / folder).c_str(), 1);
    }
    // Nothing here creates a socket at this path, so the process stays off the user's session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (session / "no-bus").string()).c_str(), 1);
    language::pin(Language::english);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Files files = makeFiles(work / "files");

    QueueServices services = ZendryApp::applicationServices();
    services.worker = fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    ZendryApp app(services);
    app.window()->resize(1280, 860);
    app.window()->show();
    std::vector<Step> steps;
    // The first of two baselines, and the first element of the list, where the report looks for
    // it.
    steps.push_back(measure("fresh window"));

    std::vector<fs::path> all = files.photos;
    all.insert(all.end(), {files.screenshot, files.pdf, files.video, files.turned});
    std::vector<std::string> paths;
    for (const fs::path& file : all) paths.push_back(file.string());
    app.delegate().open(Launch{paths, false}.urls());
    QueueModel& model = app.model();
    // The count is tested first: none_of is true of an empty list, so the wait would otherwise end
    // before the files were added.
    if (!waitFor([&] {
            return model.jobs().size() == all.size() && model.runningCount() == 0 &&
                   std::none_of(model.jobs().begin(), model.jobs().end(),
                                [](const Job& j) { return j.state == JobState::queued || j.state == JobState::running; });
        }, 1200)) {
        std::cerr << "the queue did not finish\n";
        return 1;
    }
    // A preview compares an original with its copy, so a single job without one ends the run.
    for (const Job& job : model.jobs())
        if (job.state != JobState::ready) {
            std::cerr << job.source.filename() << " did not become a copy: " << job.detail << "\n";
            return 1;
        }
    steps.push_back(measure("finished list, before any preview"));
    // The second baseline: whatever compressing the files left behind is in it, so differences
    // from it are owed to the previews.
    const double before = steps.back().rss;

    // A copy of the list, so that looking up a job doesn't depend on what the model does while
    // previews open and close.
    const std::vector<Job> jobs = model.jobs();
    auto jobOf = [&](const fs::path& file) {
        // The result is dereferenced unchecked, so the file must be one of those added above.
        return *std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.source == file; });
    };
    int count = 0;
    auto open = [&](const fs::path& file) {
        if (!preview(app, jobOf(file))) {
            std::cerr << "the preview of " << file.filename() << " did not open, load or close\n";
            std::exit(1);
        }
        // The name must begin with "preview": the summary picks out its rows by that word and so
        // leaves out the two baselines.
        steps.push_back(measure("preview " + std::to_string(++count) + ": " + file.filename().string()));
    };
    // Twelve previews of the two photographs, then every file in turn, `rounds` times.
    for (int i = 0; i < 12; ++i) open(files.photos[size_t(i % 2)]);
    // With the default of two rounds this makes 12 + 2 * 6 = 24 previews, and 26 rows with the
    // baselines.
    for (int r = 0; r < rounds; ++r)
        for (const fs::path& file : all) open(file);

    const double fresh = steps.front().rss;
    std::printf("%-44s %8s %9s %9s %8s %9s\n", "idle after", "RSS MB", "vs fresh", "vs list", "heap MB", "kept free");
    double worst = 0, worstFresh = 0;
    for (const Step& s : steps) {
        std::printf("%-44s %8.1f %+9.1f %+9.1f %8.1f %9.1f\n", s.name.c_str(), s.rss, s.rss - fresh, s.rss - before,
                    s.inUse, s.keptFree);
        if (s.name.rfind("preview", 0) == 0) {
            // Starts from 0, so a run that never rises above the baseline reports +0.0. With a
            // list at 180.0 MB and previews at 191.5 and 176.0, the figure is +11.5.
            worst = std::max(worst, s.rss - before);
            worstFresh = std::max(worstFresh, s.rss - fresh);
        }
    }
    // The goal is printed for the reader; the exit status doesn't depend on it.
    std::printf("largest idle RSS after a preview: %+.1f MB over the finished list, %+.1f MB over the fresh window"
                " (goal: within 40 MB)\n", worst, worstFresh);
    model.shutdown();
    return 0;
}
