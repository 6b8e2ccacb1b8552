#include "core/process/WorkerProcess.hpp"

#include "base/Cancellation.hpp"
#include "base/ZendryError.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "core/sentences/Refusals.hpp"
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
    return child_ ? child_->pid() : 0;
}

void WorkerProcess::cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    if (child_) child_->stop(SIGTERM, platform::StopCause::cancelled);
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
            if (!child_) return;
            child_->signal(SIGKILL);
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
    struct CloseWake {
        WorkerProcess& owner;
        platform::FileDescriptor fd;
        ~CloseWake() {
            // Under the lock, so that a cancel never writes to it once closed.
            std::lock_guard<std::mutex> guard(owner.lock_);
            owner.wake_ = -1;
            fd.close();
        }
    } closeWake{*this, platform::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))};
    const int wake = closeWake.fd.get();

    // Should anything below throw before the wait, the group is killed and the worker collected.
    std::unique_ptr<platform::ChildProcess> started;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cancelled_) throw CancellationError();
        auto start = platform::ChildProcess::start(options);
        if (!start.child) throw ZendryError(ErrorCode::workerLaunchFailed, std::strerror(start.error));
        started = std::move(start.child);
        child_ = started.get();
        wake_ = wake;
    }
    platform::ChildProcess& child = *started;
    struct Forget {
        WorkerProcess& owner;
        ~Forget() {
            std::lock_guard<std::mutex> guard(owner.lock_);
            owner.child_ = nullptr;
        }
    } forget{*this};

    const double start = now();
    double nextCheck = start;
    double stopTime = 0;
    std::optional<platform::StopCause> reason;
    bool memoryOver = false;
    bool scratchOver = false;
    const auto folder = request.parent_path();
    // The worker's exit, a cancel and the next deadline wake the watch; nothing is polled on a timer but
    // the limits' own 0.2 s look at memory and scratch space.
    Poll poll = pollOf(child.waitForEnd(std::chrono::milliseconds(0)));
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
            memoryOver = limits.memoryBytes < child.groupResidentBytes();
            scratchOver = limits.scratchBytes < scratchlayout::treeBytes(folder);
        }
        if (!reason) {
            if (cancelled) reason = platform::StopCause::cancelled;
            else if (memoryOver) reason = platform::StopCause::memory;
            else if (scratchOver) reason = platform::StopCause::scratch;
            else if (start + effectiveTimeout < t) reason = platform::StopCause::time;
            if (reason) {
                stopTime = t;
                child.stop(SIGTERM, *reason);
            }
        }
        const bool killing = reason && now() - stopTime > kKillGrace;
        if (killing) child.signal(SIGKILL);
        // Until the next look at the limits, the deadline, or the end of the grace; once killed, the
        // kill is sent again at the old cadence until the worker is gone.
        double wakeAt = nextCheck;
        if (!reason) wakeAt = std::min(wakeAt, start + effectiveTimeout + 0.001);
        else if (!killing) wakeAt = std::min(wakeAt, stopTime + kKillGrace + 0.001);
        else wakeAt = std::min(wakeAt, now() + std::chrono::duration<double>(kPollInterval).count());
        poll = pollOf(child.waitForEnd(until(wakeAt), wake));
    }

    int status = lostChildStatus;
    bool cancelledAtEnd;
    if (poll == Poll::exited) {
        // The unreaped leader still holds the group id, so this reaches only our own group.
        std::lock_guard<std::mutex> guard(lock_);
        child.signal(SIGKILL);
        child_ = nullptr;
        cancelledAtEnd = cancelled_;
    } else {
        std::lock_guard<std::mutex> guard(lock_);
        child_ = nullptr;
        cancelledAtEnd = cancelled_;
    }
    // A worker that cannot be waited for is not ours to collect any more: its end reads as lost.
    const platform::ChildEnd end = child.collect();
    if (poll == Poll::exited) {
        status = end.kind == platform::ChildEnd::Kind::lost ? lostChildStatus : end.waitStatus;
        // The members the kill reached may still be dying when the leader's end wakes the watch; the run
        // ends once none of the group is left (the group id stays theirs until then), or after the grace.
        platform::waitForGroupToEnd(child.pid(), std::chrono::milliseconds(static_cast<int64_t>(kKillGrace * 1000)));
    }

    if (cancelledAtEnd) throw CancellationError();
    // The worker's own watch stops the group at the same ceiling and may come first.
    if (!reason && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        struct stat marker {};
        if (::lstat((folder / WorkLimits::memoryStopMarker).c_str(), &marker) == 0 && S_ISREG(marker.st_mode))
            reason = platform::StopCause::memory;
    }
    if (reason) {
        switch (*reason) {
            case platform::StopCause::cancelled: throw CancellationError();
            case platform::StopCause::memory: throw ZendryError(refusals::memoryLimit());
            case platform::StopCause::scratch: throw ZendryError(refusals::storageLimit());
            case platform::StopCause::time: throw ZendryError(limits.timeSentence);
            case platform::StopCause::stall: break;
        }
    }
    return status;
}

}  // namespace zendry
