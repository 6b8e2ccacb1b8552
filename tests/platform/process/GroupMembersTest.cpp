#include "platform/process/Process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace zendry::platform {
namespace {

// The outside truth: every process of the system whose group is `group`, read the slow way.
struct Scan {
    std::set<pid_t> members;
    uint64_t bytes = 0;
};
Scan scanAll(pid_t group) {
    Scan scan;
    for (pid_t pid : listProcessIds()) {
        if (processGroup(pid) != group) continue;
        scan.members.insert(pid);
        scan.bytes += residentBytes(pid).value_or(0);
    }
    return scan;
}

template <typename Test>
bool within(std::chrono::seconds limit, Test test) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; in >> child;) out.push_back(child);
    return out;
}

// A group with a direct member, a grandchild whose parent ends after a while (the kernel then hands it to
// another parent), and a child that leaves for a session of its own: the walk from the leader finds the
// members a scan of the whole process table finds, before and after the grandchild lost its parent.
TEST(GroupMembers, FindsWhatAScanOfEveryProcessFinds) {
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"/bin/sh", "-c", "sleep 30 & sh -c 'sleep 30 & sleep 2' & setsid sleep 20 & wait"};
    options.newProcessGroup = true;
    const SpawnResult spawned = spawnProcess(options);
    ASSERT_EQ(spawned.error, 0);
    const pid_t leader = spawned.pid;
    // The leader, its sleep, the middle shell with its two sleeps; the one that left is no member.
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return scanAll(leader).members.size() == 5; }));
    pid_t departed = 0;
    for (pid_t child : childrenOf(leader))
        if (processGroup(child) != leader) departed = child;
    EXPECT_NE(departed, 0);

    GroupMembers group(leader);
    Scan truth = scanAll(leader);
    uint64_t bytes = group.residentBytes();
    EXPECT_EQ(std::set<pid_t>(group.members().begin(), group.members().end()), truth.members);
    EXPECT_EQ(bytes, truth.bytes);
    EXPECT_EQ(group.members().front(), leader);
    EXPECT_GT(bytes, 0u);

    // The middle shell ends; its sleep hangs elsewhere now but is still in the group, and still counted.
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return scanAll(leader).members.size() == 3; }));
    truth = scanAll(leader);
    bytes = group.residentBytes();
    EXPECT_EQ(std::set<pid_t>(group.members().begin(), group.members().end()), truth.members);
    EXPECT_EQ(bytes, truth.bytes);
    // A walk that starts afresh from the leader alone cannot know that one: only what it has seen is followed.
    EXPECT_LE(groupResidentBytes(leader), bytes);

    ::kill(-leader, SIGKILL);
    if (departed > 0) ::kill(departed, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(leader, &status, 0), leader);
    // Ended and reaped: nothing is left to count.
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return group.residentBytes() == 0; }));
}

// The worker walks its group from itself; in a group whose leader is some other process (or has ended),
// the walk from the calling process still finds it and the child it keeps in its group.
TEST(GroupMembers, AWalkFromAMemberThatDoesNotLeadFindsItsOwnChildren) {
    SpawnOptions options;
    options.executable = "/bin/sleep";
    options.arguments = {"/bin/sleep", "30"};
    options.newProcessGroup = false;
    const SpawnResult spawned = spawnProcess(options);
    ASSERT_EQ(spawned.error, 0);
    GroupMembers group(::getpid(), ::getpgrp());
    const uint64_t bytes = group.residentBytes();
    EXPECT_EQ(std::set<pid_t>(group.members().begin(), group.members().end()), (std::set<pid_t>{::getpid(), spawned.pid}));
    EXPECT_EQ(group.members().front(), ::getpid());
    EXPECT_GE(bytes, residentBytes(::getpid()).value_or(0));
    ::kill(spawned.pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(spawned.pid, &status, 0), spawned.pid);
}

}  // namespace
}  // namespace zendry::platform
