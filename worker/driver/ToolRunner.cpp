#include "worker/driver/Compressor.hpp"

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/FileDescriptor.hpp"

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
    platform::FileDescriptor out;
    platform::FileDescriptor err;
};

// How often the memory rule looks at the group while a child runs.
constexpr std::chrono::milliseconds memorySampleInterval{20};

// A tool whose deadline passed before it could start: stopped at its deadline, as one started a moment earlier.
const platform::ChildEnd notStarted{platform::ChildEnd::Kind::stopped, 0, 0, platform::StopCause::time};

// An existing character device, never created, truncated or reached through a link; not open for anything else.
platform::FileDescriptor openDevice(const std::filesystem::path& device) {
    platform::FileDescriptor fd(::open(device.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.isOpen() && (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode))) return platform::FileDescriptor();
    return fd;
}

}  // namespace

platform::ChildEnd Compressor::runTool(const std::filesystem::path& executable,
                                       const std::vector<std::string>& arguments,
                                       const std::optional<std::filesystem::path>& output, bool append,
                                       std::optional<Clock::time_point> deadline,
                                       std::optional<uint64_t> memoryCeiling) const {
    const ZendryError startFailure(ErrorCode::toolStartFailed, executable.filename().string());
    // A tool whose deadline has passed is not started: it could only be stopped, unless it won the race
    // against the first look at the clock.
    if (deadline && Clock::now() >= *deadline) return notStarted;
    Streams streams;
    if (output) {
        // In scratch always a new file of ours; anything else can only be a device such as /dev/null, opened as
        // it is: nothing is created there, and a missing device fails the start rather than leaving a file.
        streams.out = scratchFolder->holds(*output) ? scratchFolder->openForWriting(output->filename().string(), append)
                                                    : openDevice(*output);
        streams.err = platform::FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    } else {
        streams.out = scratchFolder->openForWriting("codec.log", append);
        streams.err = scratchFolder->openForWriting("codec.log", true);
    }
    if (!streams.out.isOpen() || !streams.err.isOpen()) throw startFailure;

    scratchFolder->clearPlanted(arguments);

    platform::SpawnOptions options;
    options.executable = executable;
    options.arguments.reserve(arguments.size() + 1);
    options.arguments.push_back(executable.string());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.newProcessGroup = false;
    options.standardOutput = streams.out.get();
    options.standardError = streams.err.get();
    // Should anything below throw before the collection, the child is killed and collected.
    const auto started = platform::ChildProcess::start(options);
    if (!started.child) throw startFailure;
    platform::ChildProcess& child = *started.child;
    // Freed memory goes back while the child starts, before the memory rule first looks: the group's
    // resident size is what the watch and the launcher judge.
    ::malloc_trim(0);

    if (deadline || memoryCeiling) {
        // The exit wakes the wait at once; the deadline is its timeout, and the memory rule samples the
        // group on its own cadence.
        // The worker's group, walked from this process (which leads it when the window started it).
        platform::GroupMembers group(::getpid(), ::getpgrp());
        for (;;) {
            auto timeout = memoryCeiling ? memorySampleInterval : std::chrono::milliseconds(std::chrono::hours(24));
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(0)));
            }
            const platform::ChildExit::State state = child.waitForEnd(timeout);
            if (state == platform::ChildExit::State::failed) throw ZendryError(ErrorCode::codecExited);
            if (state == platform::ChildExit::State::exited) break;
            const bool late = deadline && Clock::now() >= *deadline;
            const bool heavy = !late && memoryCeiling && group.residentBytes() >= *memoryCeiling;
            if (late || heavy) {
                child.stop(SIGKILL, late ? platform::StopCause::time : platform::StopCause::memory);
                break;
            }
        }
    }
    const platform::ChildEnd end = child.collect();
    if (end.kind == platform::ChildEnd::Kind::lost) throw ZendryError(ErrorCode::codecExited);
    if (end.kind != platform::ChildEnd::Kind::stopped && !end.succeeded() && diskspace::isNearlyFull(scratch()))
        runState->diskFilled = true;
    return end;
}

int toolStatus(const platform::ChildEnd& end) {
    switch (end.kind) {
        case platform::ChildEnd::Kind::exited: return end.code;
        case platform::ChildEnd::Kind::stopped: return -2;
        case platform::ChildEnd::Kind::signalled:
        case platform::ChildEnd::Kind::lost: return -1;
    }
    return -1;
}

}  // namespace zendry
