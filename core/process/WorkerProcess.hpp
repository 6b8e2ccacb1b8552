#pragma once

#include "core/process/WorkLimits.hpp"
#include "platform/process/ChildProcess.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace zendry {

// Runs one worker process for one work item as the leader of its own process group, watches its time,
// memory and scratch space, and stops the whole group on a limit or a cancel.
class WorkerProcess {
public:
    static constexpr double deadline = 120;
    // The status returned when the child could not be polled: never 0, so it reads as an abnormal stop.
    static constexpr int lostChildStatus = platform::ChildEnd::lostWaitStatus;

    WorkerProcess() = default;
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Runs `body` under the lock unless cancelled (then throws CancellationError).
    void prepare(const std::function<void()>& body);
    bool isCancelled() const;
    pid_t currentGroup() const;
    void cancel();
    // Cancels and kills at once; returns when the running `run` has reaped its worker.
    void stopAndWait();

    // Starts the worker and watches it; returns its raw wait status, or throws CancellationError or
    // ZendryError with the sentence of the limit that stopped it.
    int run(const std::filesystem::path& executable, const std::filesystem::path& request,
            const std::filesystem::path& result, const std::filesystem::path& log, const WorkLimits& limits,
            std::optional<double> timeout = std::nullopt);

private:
    mutable std::mutex lock_;
    // The running worker, none outside a run (and from the moment its end is seen).
    platform::ChildProcess* child_ = nullptr;
    bool cancelled_ = false;
    // The descriptor that wakes the running watch, -1 outside a run.
    int wake_ = -1;
};

// Resident memory of all processes whose group is `group`.
uint64_t groupResidentBytes(pid_t group);

}  // namespace zendry
