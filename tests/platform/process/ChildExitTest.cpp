/*
 * Starts real child processes and checks that ChildExit can wait for an end without collecting it.
 * A test waits first and reaps afterwards, because the exit status can be collected just once.
 */
#include "platform/process/ChildExit.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/process/Process.hpp"

namespace zendry::platform {
namespace {

// The executable is copied from the first argument before the vector is moved away. A failed start
// is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
pid_t start(std::vector<std::string> arguments) {
    SpawnOptions options;
    options.executable = arguments.front();
    options.arguments = std::move(arguments);
    options.newProcessGroup = false;
    const SpawnResult spawned = spawnProcess(options);
    EXPECT_EQ(spawned.error, 0);
    return spawned.pid;
}

int reap(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
}

TEST(ChildExit, SeesTheExitAndLeavesTheStatusToCollect) {
    const pid_t pid = start({"/bin/sh", "-c", "exit 3"});
    ChildExit exit(pid);
    ChildExit::State state = ChildExit::State::running;
    // Generous: the exit ends the wait long before this.
    for (int i = 0; i < 60 && state == ChildExit::State::running; ++i) state = exit.wait(std::chrono::seconds(1));
    EXPECT_EQ(state, ChildExit::State::exited);
    // Not reaped by the wait: asking again still says exited, and the status is still there.
    EXPECT_EQ(exit.wait(std::chrono::milliseconds(0)), ChildExit::State::exited);
    // Had the wait collected the status, waitpid would fail here with no child left.
    const int status = reap(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ChildExit, ARunningChildOutlastsTheTimeoutAndCanStillBeSignalled) {
    const pid_t pid = start({"/bin/sleep", "30"});
    ChildExit exit(pid);
    // A timeout of zero only asks for the present state.
    EXPECT_EQ(exit.wait(std::chrono::milliseconds(0)), ChildExit::State::running);
    EXPECT_EQ(exit.wait(std::chrono::milliseconds(30)), ChildExit::State::running);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ChildExit::State state = ChildExit::State::running;
    for (int i = 0; i < 60 && state == ChildExit::State::running; ++i) state = exit.wait(std::chrono::seconds(1));
    EXPECT_EQ(state, ChildExit::State::exited);
    const int status = reap(pid);
    // Death by a signal also counts as exited above; the collected status tells the two apart.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ChildExit, AProcessThatIsNotOurChildFails) {
    // The parent of the test process exists but is not its child, so the answer is failed and not
    // running.
    ChildExit exit(::getppid());
    EXPECT_EQ(exit.wait(std::chrono::milliseconds(0)), ChildExit::State::failed);
}

}  // namespace
}  // namespace zendry::platform
