/*
 * Checks two ladder helpers by direct calls, and the parent watch by forking real processes. The
 * watch ends its whole process group with SIGKILL, so it runs in a child that has moved to a group
 * of its own, and the test process looks on from outside. One test removes the watched process's
 * parent and times how soon the group is gone; the other holds more memory than the limit allows
 * and reads the exit status and the marker file.
 */
#include "worker/driver/WorkerEntry.hpp"

#include "core/process/WorkLimits.hpp"
#include "platform/process/FileDescriptor.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <filesystem>
#include <thread>
#include <vector>
#include <unistd.h>

namespace zendry {
namespace {

using namespace std::chrono_literals;

TEST(WorkerEntryTest, TheLadderQualitiesKeepOnlyWholeNumbers) {
    using workerentry::qualityList;
    EXPECT_EQ(qualityList("50,,x,70"), (std::vector<int>{50, 70}));
    EXPECT_EQ(qualityList("+5,-3,007"), (std::vector<int>{5, -3, 7}));
    EXPECT_EQ(qualityList(""), std::vector<int>{});
    EXPECT_EQ(qualityList(",,,"), std::vector<int>{});
    // A field must be an integer from its first character to its last. A blank on either side, a
    // decimal point, an exponent, a value beyond int or a second sign drops it.
    EXPECT_EQ(qualityList(" 5,5 ,5.0,1e2,99999999999,+-1,--1"), std::vector<int>{});
}

TEST(WorkerEntryTest, TheLadderReportSitsBesideTheResult) {
    EXPECT_EQ(workerentry::ladderReportPath("out/result.json"), std::filesystem::path("out/result.json.ladder.json"));
}

// The watched process leads its own group with a sleeping child in it; its parent is then killed.
TEST(ParentWatchTest, TheWholeGroupEndsSoonAfterTheParentIsGone) {
    // Orphans come to this process, so they can be reaped and timed here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    platform::FileDescriptor reading(fds[0]), writing(fds[1]);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        const pid_t watched = ::fork();
        if (watched == 0) {
            ::setpgid(0, 0);
            const pid_t sleeper = ::fork();
            if (sleeper == 0) {
                ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // The test process is parent to neither of these two, so the pipe is how it learns
            // their pids.
            const pid_t pids[2] = {::getpid(), sleeper};
            (void)!::write(writing.get(), pids, sizeof pids);
            workerentry::watchParent(::getppid(), "/nonexistent");
        }
        for (;;) ::pause();
    }
    pid_t pids[2] = {0, 0};
    ASSERT_EQ(::read(reading.get(), pids, sizeof pids), static_cast<ssize_t>(sizeof pids));
    reading.close();
    writing.close();

    ::kill(middle, SIGKILL);
    ::waitpid(middle, nullptr, 0);
    const auto killedAt = std::chrono::steady_clock::now();
    int reaped = 0;
    while (reaped < 2 && std::chrono::steady_clock::now() - killedAt < 5s) {
        for (pid_t& pid : pids) {
            if (pid != 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
                // Zero marks a pid as reaped, so it is not waited for again and the clean-up below
                // cannot signal a number that has been released.
                pid = 0;
                ++reaped;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    const auto took = std::chrono::steady_clock::now() - killedAt;
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(reaped, 2) << "the watched process and its child are both gone";
    EXPECT_LT(took, 2s);
    for (pid_t pid : pids)
        if (pid != 0) ::kill(pid, SIGKILL);
}

TEST(ParentWatchTest, AStopForMemoryLeavesTheMarkerAndEndsTheGroup) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("zendry-watch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const pid_t watched = ::fork();
    ASSERT_GE(watched, 0);
    if (watched == 0) {
        ::setpgid(0, 0);
        // Filling the buffer with ones touches its pages, so the 64 MiB are really in memory and
        // not merely reserved.
        std::vector<char> held(64 << 20, 1);
        workerentry::watchParent(::getppid(), scratch, 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(watched, &status, 0), watched);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch / WorkLimits::memoryStopMarker));
    std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace zendry
