#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "platform/process/FileDescriptor.hpp"

namespace zendry::platform {

// A program whose bytes are checked and then run without a gap in which the file could be swapped or
// rewritten: the file is opened once, its bytes are copied from that descriptor into a sealed memory
// file (no process can change it any more), the caller checks `bytes()`, and the child runs the sealed
// copy through `runnablePath()`. What was checked is exactly what runs.
class VerifiedExecutable {
public:
    // Opens `path` (links followed), requires a regular file that the current user may execute, and
    // makes the sealed copy. Nothing when any step fails; never throws for a bad file.
    static std::optional<VerifiedExecutable> load(const std::filesystem::path& path);

    VerifiedExecutable(VerifiedExecutable&& other) noexcept;
    VerifiedExecutable& operator=(VerifiedExecutable&& other) noexcept;
    VerifiedExecutable(const VerifiedExecutable&) = delete;
    VerifiedExecutable& operator=(const VerifiedExecutable&) = delete;
    ~VerifiedExecutable();

    // The sealed bytes, read-only.
    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    // "/proc/self/fd/N" of the sealed copy. Pass it as the executable to spawnProcess: a spawned child
    // holds the descriptor until its exec (it is close-on-exec, so the program itself never sees it).
    std::filesystem::path runnablePath() const;

private:
    VerifiedExecutable(FileDescriptor descriptor, const uint8_t* data, size_t size)
        : descriptor_(std::move(descriptor)), data_(data), size_(size) {}
    void release();

    FileDescriptor descriptor_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zendry::platform
