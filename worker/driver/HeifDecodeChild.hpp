#pragma once
// Every HEIF decode of a run in a child of its own: the worker started again in its decode mode, under the
// tool watch with a deadline and a memory ceiling scaled from the image's declared size, handing the pixels
// back through a scratch file. A child that is stopped or fails is a decode that failed, so such a file
// ends with the damaged sentence of its kind while the run itself stays small.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/image/HeifDecoding.hpp"
#include "worker/driver/Compressor.hpp"

namespace zendry::heifdecodechild {

// The argument that starts the decode mode: "heif-decode PART INPUT BUDGET", PART "primary" or "gain-maps".
inline constexpr const char* mode = "heif-decode";

// The watch over one decode of this size (or heif-dec's of it): its deadline, and the group's ceiling,
// which is the group as it stands plus the decode's budget and half as much again, so that the run's own
// threads meanwhile do not end a sound decode.
struct Limits {
    Compressor::Clock::time_point deadline;
    uint64_t groupCeiling = 0;
};
Limits limitsFor(const platform::heifdecode::Request& request);

// While it lives, the HEIF reader hands every decode of this process to a child run by `compressor` (but
// one whose pixels exceed what a tool may write, which stays in the worker as before).
class DecodesInChild {
public:
    explicit DecodesInChild(const Compressor& compressor);
    ~DecodesInChild();
    DecodesInChild(const DecodesInChild&) = delete;
    DecodesInChild& operator=(const DecodesInChild&) = delete;
};

// The decode mode: holds this process to `budget` bytes of data (where no sanitizer reserves its address
// space), decodes the HEIF file's primary image or its gain maps and writes them to standard output. Throws
// when the file is no HEIF, does not decode or cannot be written.
void runChild(const std::string& part, const std::filesystem::path& input, const std::string& budget);

}  // namespace zendry::heifdecodechild
