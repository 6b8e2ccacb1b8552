#pragma once

#include "platform/process/FileDescriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace zendry {

// The frames a two-pass copy's first pass gave x264, kept in scratch so that the second pass reads them back
// instead of decoding and scaling the source again (decoding is most of the route's own work: a 4K source
// costs about 60 ms of CPU a frame, its stored frame well under 1 ms). Each converted frame is stored raw,
// once, with the number of slots it fills, in files of at most 256 MiB (no worker file may pass 400 MiB).
// A store that would pass its budget, or whose write fails, is given up at once: its files go and the
// second pass decodes the source as the first did.
class FrameStore final {
public:
    // `frameBytes`: one converted frame; `budgetBytes`: the most its files may hold (0 or less: no store);
    // `fileBytes`: the most one file holds.
    FrameStore(std::filesystem::path folder, size_t frameBytes, int64_t budgetBytes, size_t fileBytes = 256u << 20);
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Still taking frames: not given up, not finished.
    bool recording() const { return recording_; }
    // Stores one frame (`frameBytes` long) that fills `slots` slots; gives the store up when it cannot.
    void add(const uint8_t* frame, int64_t slots);
    // The pass gave x264 every frame: the store can stand in for the source.
    void finish(double firstFrameTime);
    bool complete() const { return complete_; }
    double firstFrameTime() const { return firstFrameTime_; }
    int64_t storedBytes() const { return storedBytes_; }

    // Calls `write` once per slot with its frame, in order, until it returns false; false then. Throws
    // std::system_error when a stored file cannot be read back whole.
    bool replay(uint8_t* buffer, const std::function<bool(const uint8_t*)>& write) const;
    // Deletes the files; the store is then neither recording nor complete.
    void remove();

    // The room a store may take in a scratch folder of `scratchLimit` bytes that also holds the copy's
    // stream (`expectedBytes`) and x264's statistics for `slots` frames of `width` × `height`, and on a
    // volume with `freeBytes` left (nothing: unknown) that must keep 2 × the copy and 1 GB free besides;
    // 0 when `slots` raw frames would not fit.
    static int64_t budget(int64_t scratchLimit, int64_t expectedBytes, int64_t slots, int width, int height,
                          std::optional<int64_t> freeBytes);

private:
    std::filesystem::path file(size_t index) const;

    std::filesystem::path folder_;
    size_t frameBytes_;
    int64_t budgetBytes_;
    size_t framesPerFile_ = 0;
    bool recording_ = false;
    bool complete_ = false;
    double firstFrameTime_ = 0;
    int64_t storedBytes_ = 0;
    std::vector<int64_t> slots_;  // per stored frame
    size_t files_ = 0;
    platform::FileDescriptor writing_;
};

}  // namespace zendry
