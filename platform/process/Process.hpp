#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zendry::platform {

// Process information read from /proc.
struct StartTime {
    int64_t seconds = 0;       // since 1 January 1970
    int32_t microseconds = 0;  // part of the start time below one second
    bool operator==(const StartTime&) const = default;
};

// Every numeric entry of /proc.
std::vector<pid_t> listProcessIds();
// Field 5 of /proc/N/stat.
std::optional<pid_t> processGroup(pid_t pid);
// Field 2 of /proc/N/statm times the page size.
std::optional<uint64_t> residentBytes(pid_t pid);
// Boot time plus field 22 of /proc/N/stat in clock ticks.
std::optional<StartTime> startTime(pid_t pid);
// The link /proc/N/exe, without a trailing " (deleted)".
std::optional<std::string> executablePath(pid_t pid);
// Signal-0 probe: alive when it succeeds or fails for lack of permission.
bool signalProbeAlive(pid_t pid);
// Resident bytes of every process whose group is `group`, a group led by the process of that id (the
// GroupMembers walk below, from the leader).
uint64_t groupResidentBytes(pid_t group);

// The members of a process group below one process of it (its leader, or the calling process, which need
// not lead the group it is in), followed from there through the kernel's children lists
// (/proc/N/task/T/children) instead of reading every process of the system: a process is counted while
// its group id is still `group`. Members seen once are looked at again even when their parent has ended
// and the kernel gave them another one, so a process the walk found keeps being counted wherever it now hangs.
class GroupMembers {
public:
    explicit GroupMembers(pid_t leader) : GroupMembers(leader, leader) {}
    GroupMembers(pid_t root, pid_t group);
    ~GroupMembers();
    GroupMembers(const GroupMembers&) = delete;
    GroupMembers& operator=(const GroupMembers&) = delete;
    // residentBytes (statm) summed over the members found now.
    uint64_t residentBytes();
    // The members of the last walk, the root first.
    const std::vector<pid_t>& members() const { return members_; }

private:
    // A member's /proc files, kept open from one walk to the next (the watch looks five times a second).
    struct Files;
    std::unique_ptr<Files> open(pid_t pid) const;
    static void appendChildren(Files& files, std::vector<pid_t>& out);

    pid_t root_;
    pid_t group_;
    std::vector<pid_t> members_;
    std::vector<std::unique_ptr<Files>> files_;
};

// Waits, at most `bound`, until no process of `group` runs any more: each is gone or has ended and waits
// for its parent to collect it. Asked once the group's leader is reaped (an unreaped leader would count as
// a member), it costs one signal when the group is already empty. False when some still ran at the bound.
bool waitForGroupToEnd(pid_t group, std::chrono::milliseconds bound);

struct SpawnOptions {
    std::filesystem::path executable;  // run by this path, no search of PATH
    std::vector<std::string> arguments;  // argv, argv[0] included
    std::vector<std::string> environment;  // NAME=value strings
    bool newProcessGroup = true;
    // A session of its own (and so a group of its own): the child outlives this process's session and terminal.
    bool newSession = false;
    // When set: standard output goes to this file (created anew, mode 0600) and standard error joins it.
    std::optional<std::filesystem::path> logFile;
    // When set (and no log file is given): open descriptors that become the child's standard output and
    // error. The caller keeps them and closes them after the spawn.
    std::optional<int> standardOutput;
    std::optional<int> standardError;
    // When set: an open descriptor that becomes the child's standard input in place of /dev/null (kept and
    // closed by the caller).
    std::optional<int> standardInput;
};

// posix_spawn with the options above; the child gets standard input from /dev/null (unless given), default signal
// dispositions and an empty signal mask. Returns the child's id or the errno of the failure.
struct SpawnResult {
    pid_t pid = 0;
    int error = 0;
};
SpawnResult spawnProcess(const SpawnOptions& options);

// The calling process's environment as NAME=value strings.
std::vector<std::string> currentEnvironment();

}  // namespace zendry::platform

namespace zendry::platform {
// Physical memory, lowered to the control group's memory.max when that holds a number.
uint64_t physicalMemoryBytes();
}  // namespace zendry::platform
