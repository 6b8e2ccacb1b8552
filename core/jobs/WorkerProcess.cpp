#include "core/jobs/WorkerProcess.hpp"

#include "core/jobs/Cancellation.hpp"
#include "core/jobs/ScratchLayout.hpp"
#include "base/ZendryError.hpp"
#include "core/jobs/Refusals.hpp"
#include "platform/process/ChildExit.hpp"
#include "platform/process/Process.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace zendry {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr double kCheckInterval = 0.2;
constexpr double kKillGrace = 0.5;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

enum class StopReason { none, cancelled, memory, scratch, time };

// The worker as last seen: still running, ended (not reaped yet, so that the group id stays held by the
// zombie until we have signalled it), or lost.
enum class Poll { running, exited, failed };
Poll pollOf(platform::ChildExit::State state) {
    switch (state) {
        case platform::ChildExit::State::running: return Poll::running;
        case platform::ChildExit::State::exited: return Poll::exited;
        case platform::ChildExit::State::failed: return Poll::failed;
    }
    return Poll::failed;
}

// Milliseconds from now until `at` (seconds of `now()`), rounded up, never below 0.
std::chrono::milliseconds until(double at) {
    return std::chrono::milliseconds(static_cast<int64_t>(std::max(0.0, std::ceil((at - now()) * 1000))));
}

}  // namespace

uint64_t groupResidentBytes(pid_t group) { return platform::groupResidentBytes(group); }

void WorkerProcess::prepare(const std::function<void()>& body) {
    std::lock_guard<std::mutex> guard(lock_);
    if (cancelled_) throw CancellationError();
    body();
}

bool WorkerProcess::isCancelled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
}

pid_t WorkerProcess::currentGroup() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pid_;
}

void WorkerProcess::cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    if (pid_ >= 1) ::kill(-pid_, SIGTERM);
    // The watch of `run` wakes at once to count its grace from now.
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }
}

void WorkerProcess::stopAndWait() {
    cancel();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (pid_ == 0) return;
            ::kill(-pid_, SIGKILL);
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

int WorkerProcess::run(const std::filesystem::path& executable, const std::filesystem::path& request,
                       const std::filesystem::path& result, const std::filesystem::path& log,
                       const WorkLimits& limits, std::optional<double> timeout) {
    const double effectiveTimeout = timeout.value_or(limits.deadline);

    platform::SpawnOptions options;
    options.executable = executable;
    options.arguments = {executable.string(), request.string(), result.string()};
    options.environment = platform::currentEnvironment();
    options.newProcessGroup = true;
    options.logFile = log;

    // Woken by cancel(); read only by this run.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct CloseWake {
        WorkerProcess& owner;
        int fd;
        ~CloseWake() {
            std::lock_guard<std::mutex> guard(owner.lock_);
            owner.wake_ = -1;
            if (fd >= 0) ::close(fd);
        }
    } closeWake{*this, wake};

    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cancelled_) throw CancellationError();
        const auto spawned = platform::spawnProcess(options);
        if (spawned.error != 0) throw ZendryError(ErrorCode::workerLaunchFailed, std::strerror(spawned.error));
        pid_ = pid = spawned.pid;
        wake_ = wake;
    }
    // Should anything below throw before the wait, the group is killed and the worker collected.
    platform::StartedChild child(pid, true);
    struct Forget {
        WorkerProcess& owner;
        ~Forget() {
            std::lock_guard<std::mutex> guard(owner.lock_);
            owner.pid_ = 0;
        }
    } forget{*this};

    const double start = now();
    double nextCheck = start;
    double stopTime = 0;
    StopReason reason = StopReason::none;
    bool memoryOver = false;
    bool scratchOver = false;
    const auto folder = request.parent_path();
    // The worker's exit, a cancel and the next deadline wake the watch; nothing is polled on a timer but
    // the limits' own 0.2 s look at memory and scratch space.
    platform::ChildExit exit(pid);
    platform::GroupMembers group(pid);

    Poll poll = pollOf(exit.wait(std::chrono::milliseconds(0)));
    while (poll == Poll::running) {
        bool cancelled;
        {
            std::lock_guard<std::mutex> guard(lock_);
            cancelled = cancelled_;
        }
        if (wake >= 0) {
            uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t drained = ::read(wake, &ignored, sizeof ignored);
        }
        const double t = now();
        if (nextCheck <= t) {
            nextCheck = t + kCheckInterval;
            memoryOver = limits.memoryBytes < group.residentBytes();
            scratchOver = limits.scratchBytes < scratchlayout::treeBytes(folder);
        }
        if (reason == StopReason::none) {
            if (cancelled) reason = StopReason::cancelled;
            else if (memoryOver) reason = StopReason::memory;
            else if (scratchOver) reason = StopReason::scratch;
            else if (start + effectiveTimeout < t) reason = StopReason::time;
            if (reason != StopReason::none) {
                stopTime = t;
                ::kill(-pid, SIGTERM);
            }
        }
        const bool killing = reason != StopReason::none && now() - stopTime > kKillGrace;
        if (killing) ::kill(-pid, SIGKILL);
        // Until the next look at the limits, the deadline, or the end of the grace; once killed, the
        // kill is sent again at the old cadence until the worker is gone.
        double wakeAt = nextCheck;
        if (reason == StopReason::none) wakeAt = std::min(wakeAt, start + effectiveTimeout + 0.001);
        else if (!killing) wakeAt = std::min(wakeAt, stopTime + kKillGrace + 0.001);
        else wakeAt = std::min(wakeAt, now() + std::chrono::duration<double>(kPollInterval).count());
        poll = pollOf(exit.wait(until(wakeAt), wake));
    }

    int status = lostChildStatus;
    bool cancelledAtEnd;
    if (poll == Poll::exited) {
        // The unreaped leader still holds the group id, so this reaches only our own group.
        std::lock_guard<std::mutex> guard(lock_);
        ::kill(-pid, SIGKILL);
        pid_ = 0;
        cancelledAtEnd = cancelled_;
    } else {
        std::lock_guard<std::mutex> guard(lock_);
        pid_ = 0;
        cancelledAtEnd = cancelled_;
    }
    if (poll == Poll::exited) {
        int raw = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &raw, 0);
        } while (r < 0 && errno == EINTR);
        status = r == pid ? raw : lostChildStatus;
        // The members the kill reached may still be dying when the leader's end wakes the watch; the run
        // ends once none of the group is left (the group id stays theirs until then), or after the grace.
        platform::waitForGroupToEnd(pid, std::chrono::milliseconds(static_cast<int64_t>(kKillGrace * 1000)));
    }
    child.reaped();

    if (cancelledAtEnd) throw CancellationError();
    // The worker's own watch stops the group at the same ceiling and may come first.
    if (reason == StopReason::none && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        struct stat marker {};
        if (::lstat((folder / WorkLimits::memoryStopMarker).c_str(), &marker) == 0 && S_ISREG(marker.st_mode))
            reason = StopReason::memory;
    }
    switch (reason) {
        case StopReason::cancelled: throw CancellationError();
        case StopReason::memory: throw ZendryError(refusals::memoryLimit());
        case StopReason::scratch: throw ZendryError(refusals::storageLimit());
        case StopReason::time: throw ZendryError(limits.timeSentence);
        case StopReason::none: break;
    }
    return status;
}

}  // namespace zendry
