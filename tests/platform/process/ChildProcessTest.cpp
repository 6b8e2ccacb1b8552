/*
 * Runs small shell scripts through ChildProcess and checks the record that collect returns, the
 * pipes to the child, and what happens once a child is let go. Scripts exit, signal themselves or
 * wait to be stopped, so each way of ending is produced by a real process. The order is start,
 * then use of the pipes or a stop, then collect.
 */
#include "platform/process/ChildProcess.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry::platform {
namespace {

// The first argument is just the name the shell sees as its own; the path to run is given
// separately.
SpawnOptions shell(const std::string& script) {
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"sh", "-c", script};
    options.newProcessGroup = false;
    return options;
}

TEST(ChildProcess, TheEndSaysHowTheChildEnded) {
    struct Case {
        std::string script;
        ChildEnd::Kind kind;
        int code;
        int signal;
    };
    // In the shell $$ is its own process id, so the signal ends the direct child and not a process
    // below it.
    const Case cases[] = {
        {"exit 0", ChildEnd::Kind::exited, 0, 0},
        {"exit 3", ChildEnd::Kind::exited, 3, 0},
        {"kill -9 $$", ChildEnd::Kind::signalled, 0, SIGKILL},
        {"kill -TERM $$", ChildEnd::Kind::signalled, 0, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto started = ChildProcess::start(shell(c.script));
        ASSERT_TRUE(started.child);
        const ChildEnd end = started.child->collect();
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.code, c.code);
        EXPECT_EQ(end.signal, c.signal);
        EXPECT_FALSE(end.cause);
        EXPECT_EQ(end.succeeded(), c.kind == ChildEnd::Kind::exited && c.code == 0);
        // The raw status is the one waitpid reports, whatever the record made of it.
        if (c.kind == ChildEnd::Kind::exited)
            EXPECT_TRUE(WIFEXITED(end.waitStatus) && WEXITSTATUS(end.waitStatus) == c.code);
        else
            EXPECT_TRUE(WIFSIGNALED(end.waitStatus) && WTERMSIG(end.waitStatus) == c.signal);
        EXPECT_TRUE(started.child->collected());
    }
}

TEST(ChildProcess, AStopKeepsItsFirstCauseEvenWhenTheChildExitsOnItsOwn) {
    // With exec, sleep takes the place of the shell, so the signal reaches it directly and no
    // grandchild is left behind.
    auto started = ChildProcess::start(shell("exec sleep 30"));
    ASSERT_TRUE(started.child);
    started.child->stop(SIGKILL, StopCause::memory);
    started.child->stop(SIGKILL, StopCause::time);
    const ChildEnd end = started.child->collect();
    EXPECT_EQ(end.kind, ChildEnd::Kind::stopped);
    EXPECT_EQ(end.cause, StopCause::memory);
    EXPECT_EQ(end.signal, SIGKILL);

    // A child that catches the stop and exits with a code of its own still counts as stopped.
    auto caught = ChildProcess::start(shell("trap 'exit 7' TERM; echo set >&2; while :; do sleep 0.01; done"),
                                      {.errors = true});
    ASSERT_TRUE(caught.child);
    const FileDescriptor said = caught.child->takeErrors();
    char set[4] = {};
    // The read blocks until the four bytes of "set" and its newline arrive. A stop sent earlier
    // could end the shell by SIGTERM itself, without the code 7.
    ASSERT_EQ(::read(said.get(), set, 4), 4);  // the trap is set
    // The shell runs its trap once the current sleep of 10 ms is over, so the loop of short sleeps
    // keeps the reaction quick.
    caught.child->stop(SIGTERM, StopCause::cancelled);
    const ChildEnd caughtEnd = caught.child->collect();
    EXPECT_EQ(caughtEnd.kind, ChildEnd::Kind::stopped);
    EXPECT_EQ(caughtEnd.cause, StopCause::cancelled);
    EXPECT_EQ(caughtEnd.code, 7);
    EXPECT_EQ(caughtEnd.signal, 0);
}

TEST(ChildProcess, PipesCarryInputAndErrorsAndCloseTheChildsEnds) {
    // The child copies its input to its error stream: the copy ends only when this process closes the
    // input, and the reader sees the end only when no copy of the child's error end is left open here.
    auto started = ChildProcess::start(shell("cat >&2"), {.input = true, .errors = true});
    ASSERT_TRUE(started.child);
    ChildProcess& child = *started.child;
    ASSERT_GE(child.input(), 0);
    const std::string text = "through the pipes\n";
    ASSERT_EQ(::write(child.input(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    child.closeInput();
    EXPECT_EQ(child.input(), -1);
    FileDescriptor errors = child.takeErrors();
    ASSERT_TRUE(errors.isOpen());
    std::string read;
    char buffer[256];
    // Reading to the end before collecting means the child cannot be stuck on a full pipe while it
    // is waited for.
    for (ssize_t n; (n = ::read(errors.get(), buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(read, text);
    EXPECT_TRUE(child.collect().succeeded());
}

TEST(ChildProcess, AChildLetGoRunsOnAndIsNotSignalled) {
    pid_t pid = 0;
    {
        auto started = ChildProcess::start(shell("exec sleep 30"));
        ASSERT_TRUE(started.child);
        pid = started.child->pid();
        started.child->letGo();
        // After letGo this signal must have no effect, and neither must the end of the scope that
        // destroys the object.
        started.child->signal(SIGKILL);
    }
    EXPECT_EQ(::kill(pid, 0), 0);
    // Signal 0 would also succeed for a child that has ended but is not reaped. A result of 0 here
    // shows that it is still running.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
    ::kill(pid, SIGKILL);
    // The object no longer looks after the child, so the test has to end and reap it.
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace zendry::platform
