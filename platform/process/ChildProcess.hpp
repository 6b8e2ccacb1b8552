#pragma once

#include "platform/process/ChildExit.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/Process.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace zendry::platform {

// Why the owner of a child stopped it.
enum class StopCause { cancelled, time, memory, scratch, stall };

// How a child ended. `stopped` wins over what the child did when it was stopped by us (it may still have
// exited with a code of its own after the stop); `lost` when its status could not be collected.
struct [[nodiscard]] ChildEnd {
    enum class Kind { exited, signalled, stopped, lost };
    // The wait status reported for a child whose status could not be collected: never 0, so it reads as
    // an abnormal stop.
    static constexpr int lostWaitStatus = 0xFF00;

    Kind kind = Kind::lost;
    int code = 0;                   // exited: its exit code
    int signal = 0;                 // signalled: the signal; stopped: the one it died of, 0 when it exited
    std::optional<StopCause> cause;  // stopped: why
    int waitStatus = lostWaitStatus;  // as waitpid reported it
    double cpuSeconds = 0;          // the child's user and system time

    bool succeeded() const { return kind == Kind::exited && code == 0; }
    bool operator==(const ChildEnd&) const = default;
};

// Pipes between this process and a child; a piped stream overrides the descriptor given in the options.
struct ChildPipes {
    bool input = false;   // this process writes the child's standard input
    bool errors = false;  // this process reads the child's standard error
};

// The one owner of a started child process: the child, the group it leads (when it leads one) and the ends
// of the pipes this process keeps. It waits for the child's end on events (a pidfd), signals it only until
// it is collected, so a reused id is never hit, and collects it into a ChildEnd. Left before that (an
// exception between the start and the collection), it kills the child, its whole group when it leads one,
// and collects it, so no child runs on unwatched and none is left a zombie.
class ChildProcess {
public:
    struct Start {
        std::unique_ptr<ChildProcess> child;  // none when it could not be started
        int error = 0;                        // the errno of the failure
    };
    // Starts `options` (spawnProcess); no descriptor of a failed start stays open.
    static Start start(SpawnOptions options, ChildPipes pipes = {});

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool leadsGroup() const { return leadsGroup_; }

    // The write end of the child's standard input (−1 without that pipe or once closed).
    int input() const { return input_.get(); }
    void closeInput() { input_ = FileDescriptor(); }
    // The read end of the child's standard error, handed over to the reader.
    FileDescriptor takeErrors() { return std::move(errors_); }

    // Waits at most `timeout` for the child to end, without collecting it (ChildExit::wait).
    ChildExit::State waitForEnd(std::chrono::milliseconds timeout, int wake = -1) { return exit_.wait(timeout, wake); }

    // Resident bytes of the group the child leads (GroupMembers, followed from the child).
    uint64_t groupResidentBytes() { return group_.residentBytes(); }

    // Sends `signal` to the group the child leads, or to the child alone; nothing once it is collected.
    void signal(int signal);
    // The same, as a stop for `cause`: the child's end is then `stopped` for the first cause given.
    void stop(int signal, StopCause cause);
    // Blocks until the child has ended and collects it.
    ChildEnd collect();
    bool collected() const;
    // Gives the child up, for a program started to outlive this one: nothing is sent to it or collected
    // any more, and it is not stopped when the owner goes.
    void letGo();

private:
    ChildProcess(pid_t pid, bool leadsGroup) : pid_(pid), leadsGroup_(leadsGroup), exit_(pid), group_(pid) {}

    pid_t pid_;
    bool leadsGroup_;
    ChildExit exit_;
    GroupMembers group_;
    FileDescriptor input_;
    FileDescriptor errors_;
    mutable std::mutex lock_;
    bool collected_ = false;
    std::optional<StopCause> cause_;
};

}  // namespace zendry::platform
