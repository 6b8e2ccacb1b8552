// The queue against xargs: the same files, the same staged worker, the same number of processes at once.
// Usage: zendry-bench-queue WORK LANES COUNT
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/shell/queue/QueueModel.hpp"
#include "bench/queue/BenchPhotos.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/Process.hpp"

namespace fs = std::filesystem;
using namespace zendry;
using Clock = std::chrono::steady_clock;
using namespace zendry::benchphotos;

namespace {

double ownCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct QueueFigures {
    double wall = 0;
    double ownCpu = 0;
    double occupancy = 0;
    double longestStall = 0;
    int ready = 0;
};

// With `probing`, a 10 ms timer on the main thread measures its longest stall; it costs about 10 ms of
// processor time a second of its own, as much as the queue itself, so the pass that times the
// application's processor time runs without it.
QueueFigures runQueue(const fs::path& work, const std::vector<fs::path>& photos, int lanes, bool probing) {
    // Rules of our own for N lanes: a resources folder without the shipped file, the rules named instead.
    const fs::path resources = freshPrivateFolder(work / "resources");
    const fs::path rules = work / "rules.json";
    std::ofstream(rules) << "{\"schema\":1,\"imageJobsAtOnce\":" << lanes
                         << ",\"exclusivePDFBytes\":0,\"memoryPerLaneBytes\":2000000000}";
    QueueServices services;
    services.physicalMemory = [] { return uint64_t(1) << 40; };
    services.environment = {{"ZENDRY_PARALLEL_RULES", rules.string()}};
    services.temporaryFolder = freshPrivateFolder(work / "tmp");
    services.resourcesFolder = resources;
    services.worker = fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.rootName = scratchlayout::newRoot;
    QueueModel model(services);
    if (model.laneCount() != lanes) std::cerr << "lane count " << model.laneCount() << "\n";

    std::map<std::string, Clock::time_point> started, ended;
    QObject::connect(&model, &QueueModel::jobsChanged, [&] {
        const auto now = Clock::now();
        for (const Job& job : model.jobs()) {
            const std::string id = job.id.string();
            if (job.state == JobState::running && !started.count(id)) started[id] = now;
            if (jobstate::isDone(job.state) && started.count(id) && !ended.count(id)) ended[id] = now;
        }
    });
    double longestStall = 0;
    auto lastTick = Clock::now();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestStall = std::max(longestStall, std::chrono::duration<double>(now - lastTick).count() - 0.010);
        lastTick = now;
    });
    if (probing) probe.start();

    std::vector<std::string> urls;
    for (const fs::path& photo : photos) urls.push_back("file://" + photo.string());
    const auto begin = Clock::now();
    const double cpuBefore = ownCpuSeconds();
    lastTick = begin;
    // A real event loop, as the application has: it sleeps until something happens.
    QEventLoop loop;
    QObject::connect(&model, &QueueModel::jobsChanged, &loop, [&] {
        const bool done = std::all_of(model.jobs().begin(), model.jobs().end(),
                                      [](const Job& job) { return jobstate::isDone(job.state); });
        if (done) QTimer::singleShot(0, &loop, [&] {
            if (model.runningCount() == 0) loop.quit();
        });
    });
    model.add(urls);
    loop.exec();
    const auto end = Clock::now();

    QueueFigures figures;
    figures.wall = std::chrono::duration<double>(end - begin).count();
    figures.ownCpu = ownCpuSeconds() - cpuBefore;
    figures.longestStall = probing ? longestStall : 0;
    for (const Job& job : model.jobs()) {
        figures.ready += job.state == JobState::ready;
        if (job.state != JobState::ready) std::cerr << job.source.filename() << ": " << job.detail << "\n";
    }
    // Occupancy while work remains: from the start until the last job was launched.
    Clock::time_point lastStart = begin;
    for (const auto& [id, at] : started) lastStart = std::max(lastStart, at);
    const double window = std::chrono::duration<double>(lastStart - begin).count();
    double busy = 0;
    for (const auto& [id, from] : started) {
        const auto to = std::min(ended.count(id) ? ended[id] : end, lastStart);
        if (to > from) busy += std::chrono::duration<double>(to - from).count();
    }
    figures.occupancy = window > 0 ? busy / (lanes * window) : 1.0;
    model.shutdown();
    return figures;
}

double runXargs(const fs::path& work, const std::vector<fs::path>& photos, int lanes) {
    const fs::path folder = freshPrivateFolder(work / "xargs");
    int feed[2];
    if (::pipe(feed) != 0) return -1;
    platform::FileDescriptor reading(feed[0]), writing(feed[1]);
    const std::string worker = (fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker").string();
    const std::string parallel = std::to_string(lanes);
    const auto begin = Clock::now();
    const pid_t xargs = ::fork();
    if (xargs == 0) {
        // Between fork and exec only async-signal-safe calls: the pipe's ends are closed raw here.
        ::dup2(feed[0], 0);
        ::close(feed[0]);
        ::close(feed[1]);
        ::execlp("xargs", "xargs", "-P", parallel.c_str(), "-n", "2", worker.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    reading.close();
    // The worker runs only for the parent named in its request: here that is xargs.
    std::string lines;
    for (size_t i = 0; i < photos.size(); ++i) {
        const fs::path scratch = folder / std::to_string(i);
        ::mkdir(scratch.c_str(), 0700);
        WorkerRequest request = WorkerRequest::make(photos[i].string(), scratch.string());
        request.parentPID = xargs;
        request.write(scratch / "request.json");
        lines += (scratch / "request.json").string() + " " + (scratch / "result.json").string() + "\n";
    }
    if (::write(writing.get(), lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
        std::cerr << "short write\n";
    writing.close();
    int status = 0;
    ::waitpid(xargs, &status, 0);
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: zendry-bench-queue WORK LANES COUNT\n";
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const int lanes = std::stoi(argv[2]);
    const int count = std::stoi(argv[3]);
    const auto photos = makePhotos(work / "photos", count);
    // xargs, queue, queue, xargs: a machine whose load drifts during the run weighs on both alike.
    double xargsWall = runXargs(work, photos, lanes);
    QueueFigures queue = runQueue(work, photos, lanes, true);
    const QueueFigures second = runQueue(work, photos, lanes, false);
    xargsWall += runXargs(work, photos, lanes);
    std::printf("files %d, lanes %d, ready copies %d and %d\n", count, lanes, queue.ready, second.ready);
    std::printf("queue wall %.2f + %.2f s, xargs wall %.2f s in all, ratio %.3f (goal <= 1.02)\n", queue.wall,
                second.wall, xargsWall, (queue.wall + second.wall) / xargsWall);
    queue.occupancy = std::min(queue.occupancy, second.occupancy);
    queue.longestStall = std::max(queue.longestStall, second.longestStall);
    std::printf("the application's own processor time %.2f s with the stall probe, %.2f s without (goal < 1 s)\n",
                queue.ownCpu, second.ownCpu);
    std::printf("lane occupancy while work remains %.3f (goal >= 0.95)\n", queue.occupancy);
    std::printf("longest main-thread stall %.1f ms (goal < 50 ms)\n", queue.longestStall * 1000);
    return 0;
}
