// Plays a pair in step for a while and steps it to random frames, in one run.
// Usage: zendry-bench-video-compare ORIGINAL COPY SECONDS STEPS SEED
// Prints "play shown=<original>/<copy> due=<frames> dropped=<original>/<copy> corrections=<n> cpu=<s>
// wall=<s>", then "step <frame> <seconds>" per step, each line one step's time until both sides park.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <random>

#include "app/video/VideoPair.hpp"

using namespace zendry;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

bool waitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ORIGINAL COPY SECONDS STEPS SEED\n", argv[0]);
        return 2;
    }
    const std::filesystem::path original = argv[1], copy = argv[2];
    const double seconds = std::atof(argv[3]);
    const int steps = std::atoi(argv[4]);
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[5])));

    auto o = VideoPair::loadFacts(original);
    auto c = VideoPair::loadFacts(copy);
    VideoPair pair(original, copy);
    if (!waitFor([&] { return (pair.isReady() || pair.error()) && o.isFinished() && c.isFinished(); }, 30'000) ||
        pair.error() || !o.result() || !c.result()) {
        std::fprintf(stderr, "could not open the pair\n");
        return 1;
    }
    pair.setClock(VideoPairClock(o.result()->startSeconds, c.result()->startSeconds));
    pair.setTimeline(VideoTimeline(std::min(o.result()->seconds, c.result()->seconds), c.result()->fps));
    // Frames at the size a full-HD screen would show them at most.
    for (auto side : {VideoPair::Side::original, VideoPair::Side::copy})
        pair.setFrameSize(side, pair.videoSize(side).scaled(1920, 1080, Qt::KeepAspectRatio).boundedTo(pair.videoSize(side)));
    pair.step(0);
    waitFor([&] { return !pair.seeking(); }, 30'000);

    // Playback: frames handed over against frames due, and restarts after drift.
    int corrections = -1;  // the first start is not a correction
    double lastTime = 0;
    QObject::connect(&pair, &VideoPair::changed, [&] {
        if (pair.isPlaying() && pair.time() + 0.2 < lastTime) ++corrections;
        lastTime = pair.time();
    });
    const int64_t shownBefore[2] = {pair.framesShown(VideoPair::Side::original), pair.framesShown(VideoPair::Side::copy)};
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pair.play();
    waitFor([&] { return wall.elapsed() >= seconds * 1000 + 150 || !pair.isPlaying(); }, int(seconds * 1000) + 5000);
    const double playedWall = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const double position = pair.position(VideoPair::Side::original);
    pair.pause();
    waitFor([&] { return !pair.seeking(); }, 30'000);
    const int64_t shown[2] = {pair.framesShown(VideoPair::Side::original) - shownBefore[0],
                              pair.framesShown(VideoPair::Side::copy) - shownBefore[1]};
    const int64_t due = static_cast<int64_t>(position * pair.timeline().fps);
    // Frames due but never handed over; the pause's parked frame is one more handed over.
    std::printf("play shown=%lld/%lld due=%lld dropped=%lld/%lld corrections=%d cpu=%.3f wall=%.3f\n",
                (long long)shown[0], (long long)shown[1], (long long)due,
                (long long)std::max<int64_t>(0, due - (shown[0] - 1)), (long long)std::max<int64_t>(0, due - (shown[1] - 1)),
                std::max(corrections, 0), cpu, playedWall);

    // Exact steps to random frames.
    std::uniform_int_distribution<int64_t> frames(0, pair.timeline().lastFrame());
    for (int i = 0; i < steps; ++i) {
        const int64_t target = frames(random);
        const int64_t by = target - pair.timeline().frame(pair.time());
        QElapsedTimer took;
        took.start();
        pair.step(by);
        waitFor([&] { return !pair.seeking(); }, 30'000);
        std::printf("step %lld %.6f %.6f\n", (long long)target, took.nsecsElapsed() / 1e9, pair.time());
    }
    pair.stop();
    return 0;
}
