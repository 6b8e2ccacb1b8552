#pragma once

#include <chrono>
#include <sys/types.h>

#include "platform/process/FileDescriptor.hpp"

namespace zendry::platform {

// Waits for one child of this process to end without polling it on a timer: a pidfd (Linux 5.3)
// becomes readable when the child exits; where the kernel has none, waitid is asked again every
// few milliseconds until the timeout. The child is never reaped here, so its id stays valid for a
// signal until the caller collects its status.
class ChildExit {
public:
    enum class State { running, exited, failed };

    explicit ChildExit(pid_t child);
    ChildExit(const ChildExit&) = delete;
    ChildExit& operator=(const ChildExit&) = delete;

    // Waits at most `timeout` (none: not at all). `running` when the timeout passed first, a signal
    // interrupted the wait or `wake` (a descriptor, when given) became readable; the caller empties
    // `wake`. `failed` when the child cannot be waited for.
    State wait(std::chrono::milliseconds timeout, int wake = -1);

private:
    State check();
    pid_t child_;
    FileDescriptor pidfd_;
};

}  // namespace zendry::platform
