#include "worker/driver/Compressor.hpp"

#include "core/jobs/DiskSpace.hpp"
#include "base/ZendryError.hpp"
#include "platform/process/ChildExit.hpp"
#include "platform/process/Process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry {

namespace {

// Descriptors handed to one child; closed when the run is over, on every path.
struct Streams {
    int out = -1;
    int err = -1;
    ~Streams() {
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
};

// How often the memory rule looks at the group while a child runs.
constexpr std::chrono::milliseconds memorySampleInterval{20};

// Waits for the child, repeating when a signal interrupts; throws on any other failure.
int waitBlocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw ZendryError(ErrorCode::codecExited);
    }
    return status;
}

// An existing character device, never created, truncated or reached through a link; -1 for anything else.
int openDevice(const std::filesystem::path& device) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int Compressor::runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                        const std::optional<std::filesystem::path>& output, bool append,
                        std::optional<Clock::time_point> deadline, std::optional<uint64_t> memoryCeiling) const {
    const ZendryError startFailure(ErrorCode::toolStartFailed, executable.filename().string());
    // A tool whose deadline has passed is not started: it could only be stopped, unless it won the race
    // against the first look at the clock.
    if (deadline && Clock::now() >= *deadline) return -2;
    Streams streams;
    if (output) {
        // In scratch always a new file of ours; anything else can only be a device such as /dev/null, opened as
        // it is: nothing is created there, and a missing device fails the start rather than leaving a file.
        streams.out = scratchFolder->holds(*output) ? scratchFolder->openForWriting(output->filename().string(), append)
                                                    : openDevice(*output);
        streams.err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
        streams.out = scratchFolder->openForWriting("codec.log", append);
        streams.err = scratchFolder->openForWriting("codec.log", true);
    }
    if (streams.out < 0 || streams.err < 0) throw startFailure;

    scratchFolder->clearPlanted(arguments);

    platform::SpawnOptions options;
    options.executable = executable;
    options.arguments.reserve(arguments.size() + 1);
    options.arguments.push_back(executable.string());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.newProcessGroup = false;
    options.standardOutput = streams.out;
    options.standardError = streams.err;
    const platform::SpawnResult spawned = platform::spawnProcess(options);
    if (spawned.error != 0 || spawned.pid <= 0) throw startFailure;
    const pid_t pid = spawned.pid;
    platform::StartedChild child(pid, false);
    // Freed memory goes back while the child starts, before the memory rule first looks: the group's
    // resident size is what the watch and the launcher judge.
    ::malloc_trim(0);

    int status = 0;
    bool killed = false;
    if (!deadline && !memoryCeiling) {
        status = waitBlocking(pid);
    } else {
        // The exit wakes the wait at once; the deadline is its timeout, and the memory rule samples the
        // group on its own cadence.
        platform::ChildExit exit(pid);
        // The worker's group, walked from this process (which leads it when the window started it).
        platform::GroupMembers group(::getpid(), ::getpgrp());
        for (;;) {
            auto timeout = memoryCeiling ? memorySampleInterval : std::chrono::milliseconds(std::chrono::hours(24));
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(0)));
            }
            const platform::ChildExit::State state = exit.wait(timeout);
            if (state == platform::ChildExit::State::failed) throw ZendryError(ErrorCode::codecExited);
            if (state == platform::ChildExit::State::exited) {
                status = waitBlocking(pid);
                break;
            }
            const bool late = deadline && Clock::now() >= *deadline;
            const bool heavy = !late && memoryCeiling && group.residentBytes() >= *memoryCeiling;
            if (late || heavy) {
                ::kill(pid, SIGKILL);
                waitBlocking(pid);
                killed = true;
                break;
            }
        }
    }
    child.reaped();
    if (killed) return -2;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (diskspace::isNearlyFull(scratch())) runState->diskFilled = true;
    return result;
}

}  // namespace zendry
