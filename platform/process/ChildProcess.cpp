/*
 * Starts a child with optional pipes, signals it and turns its wait status into a ChildEnd. The
 * flag collected_, guarded by lock_, ties these together: signals are sent under the lock while it
 * is false, and it turns true before the child is reaped, so the process id cannot be reused under
 * a signal. The destructor kills and reaps unless collect() or letGo() has set the flag.
 */
#include "platform/process/ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry::platform {

namespace {

// A pipe whose both ends close on exec (the child gets its end through a dup2, which clears the flag).
bool makePipe(FileDescriptor& read, FileDescriptor& write) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read = FileDescriptor(ends[0]);
    write = FileDescriptor(ends[1]);
    return true;
}

}  // namespace

ChildProcess::Start ChildProcess::start(SpawnOptions options, ChildPipes pipes) {
    FileDescriptor inputRead, inputWrite, errorsRead, errorsWrite;
    if (pipes.input) {
        if (!makePipe(inputRead, inputWrite)) return {nullptr, errno};
        options.standardInput = inputRead.get();
    }
    if (pipes.errors) {
        if (!makePipe(errorsRead, errorsWrite)) return {nullptr, errno};
        options.standardError = errorsWrite.get();
    }
    // The child's pipe ends stay in locals and close on return. Were errorsWrite kept here, a
    // reader of the child's errors would never see the end of the stream.
    const SpawnResult spawned = spawnProcess(options);
    if (spawned.error != 0 || spawned.pid <= 0) return {nullptr, spawned.error != 0 ? spawned.error : ECHILD};
    // A new session also makes the child a group leader, so either option allows signalling -pid_.
    std::unique_ptr<ChildProcess> child(
        new ChildProcess(spawned.pid, options.newSession || options.newProcessGroup));
    child->input_ = std::move(inputWrite);
    child->errors_ = std::move(errorsRead);
    return {std::move(child), 0};
}

ChildProcess::~ChildProcess() {
    if (collected()) return;
    signal(SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ChildProcess::signal(int signal) {
    std::lock_guard guard(lock_);
    if (collected_) return;
    ::kill(leadsGroup_ ? -pid_ : pid_, signal);
}

void ChildProcess::stop(int signal, StopCause cause) {
    std::lock_guard guard(lock_);
    if (collected_) return;
    // A child stopped for memory and then cancelled keeps memory as its cause.
    if (!cause_) cause_ = cause;
    ::kill(leadsGroup_ ? -pid_ : pid_, signal);
}

void ChildProcess::letGo() {
    std::lock_guard guard(lock_);
    collected_ = true;
}

bool ChildProcess::collected() const {
    std::lock_guard guard(lock_);
    return collected_;
}

ChildEnd ChildProcess::collect() {
    ChildEnd end;
    if (collected()) return end;
    // Seen ended first, still uncollected, so that a signal sent meanwhile can only reach the child itself.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::optional<StopCause> cause;
    {
        // The flag and the cause are taken in one step: a stop() that gets the lock earlier is
        // still counted, a later one does nothing.
        std::lock_guard guard(lock_);
        collected_ = true;
        cause = cause_;
    }
    int status = 0;
    rusage usage{};
    pid_t got;
    do {
        got = ::wait4(pid_, &status, 0, &usage);
    } while (got < 0 && errno == EINTR);
    // On failure the result keeps its defaults, kind lost and a nonzero wait status.
    if (got != pid_) return end;
    end.waitStatus = status;
    // Seconds and microseconds are summed apart: 1.7 s user and 0.6 s system give 1 + 1,300,000 /
    // 1e6 = 2.3.
    end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    // A stopped child that still exits with 3 is reported as stopped, with code 3 and signal 0.
    if (cause) {
        end.kind = ChildEnd::Kind::stopped;
        end.cause = cause;
    } else {
        end.kind = WIFEXITED(status) ? ChildEnd::Kind::exited : ChildEnd::Kind::signalled;
    }
    return end;
}

}  // namespace zendry::platform
