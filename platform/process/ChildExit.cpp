/*
 * Tells whether a child has exited by asking waitid with WNOWAIT, which leaves the child
 * uncollected. A wait asks once up front, then sleeps in poll on the pidfd, or in short steps
 * where none could be opened. Either way only check() decides that the child has exited; the
 * wakeups merely say when to ask again.
 */
#include "platform/process/ChildExit.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zendry::platform {

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

ChildExit::ChildExit(pid_t child) : child_(child), pidfd_(openPidfd(child)) {}

ChildExit::State ChildExit::check() {
    // Zeroed because WNOHANG also succeeds when the child still runs; si_pid is then 0 and does
    // not match child_.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == EINTR ? State::running : State::failed;
    return info.si_pid == child_ ? State::exited : State::running;
}

ChildExit::State ChildExit::wait(std::chrono::milliseconds timeout, int wake) {
    const auto ms = std::max<std::chrono::milliseconds::rep>(0, timeout.count());
    if (const State now = check(); now != State::running) return now;
    if (pidfd_.isOpen()) {
        pollfd watched[2] = {{pidfd_.get(), POLLIN, 0}, {wake, POLLIN, 0}};
        // The cap of 86,400,000 ms keeps the count within poll's int; a longer timeout reports
        // running after a day.
        const int ready = ::poll(watched, wake >= 0 ? 2 : 1, static_cast<int>(std::min<decltype(ms)>(ms, 24 * 3600 * 1000)));
        if (ready < 0) return errno == EINTR ? State::running : State::failed;
        // If both descriptors are ready, the child's exit wins over the wake.
        if (ready == 0 || (watched[0].revents == 0)) return State::running;
        return check();
    }
    // No pidfd: ask again in short steps, so an exit is seen within a few milliseconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const State state = check();
        if (state != State::running) return state;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return State::running;
        const auto step = std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(2));
        if (wake >= 0) {
            pollfd woken{wake, POLLIN, 0};
            // Rounded up, so a remaining 0.4 ms polls for 1 ms; rounded down to 0 it would spin
            // until the deadline.
            const int ready = ::poll(&woken, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
            if (ready > 0) return State::running;
        } else {
            std::this_thread::sleep_for(step);
        }
    }
}

}  // namespace zendry::platform
