#pragma once

#include "core/video/VideoPlan.hpp"
#include "platform/process/VerifiedExecutable.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/video/FrameStore.hpp"
#include "worker/video/VideoSource.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// x264's output of every pass: the pinned build writes Matroska, not MP4; the muxer reads it.
inline constexpr const char* videoStreamFileName = "video.mkv";

// The pinned x264: "x264" beside the worker, then the file named by ZENDRY_X264; only a build that passes
// the pin check counts, as a sealed copy to run by its runnablePath().
std::optional<platform::VerifiedExecutable> locateX264();

struct PassResult {
    int64_t frames = 0;
    double cpuSeconds = 0;
    double firstFrameTime = 0;
    int64_t sourceFrames = 0;  // frames of the source read, left-out ones included (0 when replayed)
    int64_t leftOut = 0;       // of them, the frames left out undecoded
    bool skipFailed = false;   // leaving frames out failed and the pass was made again decoding every one
};

// The expected frame count of a pass: duration × rate, rounded half away from zero, at least 1.
int64_t expectedFrames(double durationSeconds, const VideoPlan& plan);

// One x264 pass: starts `program` with `arguments`, watches it for stalls, writes the stream header, pumps
// the frames, ends its input, reaps it and judges it. Throws the encode-failed sentence when x264 cannot
// start, the pump's refusals, the stalled and no-picture sentences, and a classified failure (line 170)
// when x264 ended badly or took no frame. `store`: see pumpFrames. Frames that fill no slot are left out
// undecoded unless `leaveOutUnseen` is false; when that fails (the decoder's order disagrees with the
// packets' times) the pass is made again with every frame decoded, and any store is given up.
PassResult runX264Pass(Compressor& compressor, const VideoSource& source, const VideoPlan& plan,
                       const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::function<void(double)>& progress, FrameStore* store = nullptr,
                       bool leaveOutUnseen = true);

// Prints "copy failed at VideoMux/X264Run line N: <error or "no error">" and throws the disk-full sentence
// (an out-of-space error, a scratch volume under 32 MiB free, or ZENDRY_VIDEO_TEST_MUX_FAIL=disk; the run
// state is marked) or else the encode-failed sentence.
[[noreturn]] void classifyVideoFailure(Compressor& compressor, std::exception_ptr error, int line);
[[noreturn]] void classifyVideoFailure(Compressor& compressor, const std::string& description, int line);

// Writes to standard error in one call, so that lines of concurrent writers never interleave.
void writeDiagnostic(const std::string& line);

}  // namespace zendry
