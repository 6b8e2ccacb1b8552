#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zendry {

// The budget of one worker run. The memory and scratch ceilings are decimal amounts (the sentences
// speak of 2 GB and 600 MB).
struct WorkLimits {
    // Longest wall-clock time of a run, in seconds from the worker's start.
    double deadline = 0;
    // Largest resident memory of the worker's whole process group; more stops the run.
    uint64_t memoryBytes = 0;
    // Largest total size of the entries directly in the scratch folder; more stops the run.
    int64_t scratchBytes = 0;
    // The sentence of the error raised when the deadline passes.
    std::string timeSentence;

    bool operator==(const WorkLimits&) const = default;

    static const WorkLimits standard;
    static const WorkLimits video;
    // The largest file a worker process may write (400 MiB); the worker sets it as its own limit.
    static constexpr int64_t fileSizeBytes = 419'430'400;
    // The empty file a worker leaves in its scratch folder when its own watch stopped it for memory.
    static constexpr const char* memoryStopMarker = "memory-stop";

    // The video limits for a video file name (or path), the standard ones for any other name or none.
    static const WorkLimits& forSourceName(const std::optional<std::string>& sourceName);
};

inline const WorkLimits WorkLimits::standard{
    120, 2'000'000'000, 600'000'000,
    "This file took more than two minutes, so Zendry stopped and left it as it is."};
inline const WorkLimits WorkLimits::video{
    10'800, 2'000'000'000, 600'000'000,
    "This video took more than three hours, so Zendry stopped and left it as it is."};

}  // namespace zendry
