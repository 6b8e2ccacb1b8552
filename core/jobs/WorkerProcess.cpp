#include "core/jobs/WorkerProcess.hpp"

#include "core/jobs/Cancellation.hpp"
#include "core/jobs/ScratchLayout.hpp"
#include "core/jobs/ZendryError.hpp"
#include "platform/process/Process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace zendry {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr double kCheckInterval = 0.2;
constexpr double kKillGrace = 0.5;

const char* const kMemorySentence =
    "This file needed more than 2 GB of memory, so Zendry stopped and left it as it is.";
const char* const kStorageSentence =
    "This file needed more than 600 MB of temporary space, so Zendry stopped and left it as it is.";

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

enum class StopReason { none, cancelled, memory, scratch, time };

// Polls without reaping, so that the group id stays held by the zombie until we have signalled it.
enum class Poll { running, exited, failed };
Poll pollChild(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == 0 ? Poll::running : Poll::exited;
        if (errno == EINTR) continue;
        return Poll::failed;
    }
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

    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cancelled_) throw CancellationError();
        const auto spawned = platform::spawnProcess(options);
        if (spawned.error != 0) throw ZendryError(std::string("Worker launch failed: ") + std::strerror(spawned.error));
        pid_ = pid = spawned.pid;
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

    Poll poll = pollChild(pid);
    while (poll == Poll::running) {
        bool cancelled;
        {
            std::lock_guard<std::mutex> guard(lock_);
            cancelled = cancelled_;
        }
        const double t = now();
        if (nextCheck <= t) {
            nextCheck = t + kCheckInterval;
            memoryOver = limits.memoryBytes < groupResidentBytes(pid);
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
        if (reason != StopReason::none && now() - stopTime > kKillGrace) ::kill(-pid, SIGKILL);
        std::this_thread::sleep_for(kPollInterval);
        poll = pollChild(pid);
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
        case StopReason::memory: throw ZendryError(kMemorySentence);
        case StopReason::scratch: throw ZendryError(kStorageSentence);
        case StopReason::time: throw ZendryError(limits.timeSentence);
        case StopReason::none: break;
    }
    return status;
}

}  // namespace zendry
