#pragma once

#include "platform/process/ChildProcess.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zendry {

// Seconds of CLOCK_MONOTONIC: the clock every stall and progress interval of a video run is measured on.
double systemUptime();

// A Bool behind a lock, shared between threads; `wait` lets a watcher sleep until it is set.
class FlagBox {
public:
    void set();
    bool value() const;
    // True when the flag was set within `seconds`.
    bool waitFor(double seconds) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool value_ = false;
};

// A signed count behind a lock.
class CountBox {
public:
    void add(int64_t n = 1);
    int64_t count() const;

private:
    mutable std::mutex lock_;
    int64_t count_ = 0;
};

// One running x264: its standard input is the frame stream, its standard error (progress and messages) is
// read by a thread of its own, which keeps the time of the latest sign of progress and the last 40 lines
// that are not progress lines. x264 runs with an empty environment, standard output on /dev/null, in the
// worker's process group, so the run's limits and group kill cover it.
class X264Child {
public:
    // Ignores SIGPIPE for the whole process (once): a write into the input of an x264 that has ended then
    // fails with EPIPE, which the pump handles, instead of ending the worker.
    static void ignoreBrokenPipes();

    // Nothing when a pipe cannot be made or the program cannot be started; no descriptor stays open then.
    static std::unique_ptr<X264Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments);

    // Kills and reaps an x264 that was not finished, so no path leaves a child behind.
    ~X264Child();
    X264Child(const X264Child&) = delete;
    X264Child& operator=(const X264Child&) = delete;

    pid_t pid() const { return child_->pid(); }
    // The write end of x264's input; −1 once closed.
    int stdinFD() const { return child_->input(); }
    void closeInput() { child_->closeInput(); }

    // Writes all of `bytes`, repeating after EINTR; every accepted write is a sign of progress. False when
    // a write failed otherwise (EPIPE once x264 has ended).
    bool writeAll(const uint8_t* bytes, size_t size);
    // The first frame has been written whole.
    void markFirstFrameFed();

    struct Exit {
        int status = 0;  // exit code, or 128 + the signal that ended it
        double cpuSeconds = 0;
    };
    // Reaps x264 (the caller closes its input first) and waits up to 5 s for the error reader. A reader that
    // is still running keeps the descriptor it reads, which is closed when it ends.
    Exit finish();

    // The stall watchdog's body: every 0.5 s until `stop` is set, compares the time since the latest sign of
    // progress with the limit (300 s before the first frame, 60 s after, lowered by
    // ZENDRY_X264_STALL_SECONDS), and past it marks the child stalled and kills it.
    void watch(const FlagBox& stop);
    bool stalled() const;
    void kill();

    // The last `count` tail lines, oldest first.
    std::vector<std::string> tail(size_t count) const;

    // The stall limit for the moment: `fallback` unless the variable holds a whole number below it.
    static double stallLimit(double fallback, const char* variableValue);

    struct Shared;

private:
    X264Child() = default;

    // Once it is collected no signal reaches x264, so a reused id is never hit.
    std::unique_ptr<platform::ChildProcess> child_;
    std::shared_ptr<Shared> shared_;
    std::thread reading_;
};

}  // namespace zendry
