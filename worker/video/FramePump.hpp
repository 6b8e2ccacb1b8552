#pragma once

#include "core/video/VideoPlan.hpp"
#include "platform/media/VideoFrameReader.hpp"
#include "worker/video/FrameStore.hpp"
#include "worker/video/VideoSource.hpp"
#include "worker/video/X264Child.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace zendry {

// The values a pass shares with its pump.
struct PumpState {
    bool abort = false;       // a write to x264 failed: it has ended
    int64_t fed = 0;          // frames written in this pass
    double lastReport = -1.0;  // uptime of the last progress report
    std::function<void(double)> progress;
    int64_t expectedFrames = 1;
    // Frames that fill no slot may be left out undecoded (see VideoFrameReader::Options::unseen).
    bool leaveOutUnseen = true;
};

struct PumpResult {
    int64_t frames = 0;
    std::unique_ptr<platform::VideoFrameReader> reader;
    double firstFrameTime = 0;  // presentation time of the first frame; 0 when none had a picture
    int64_t sourceFrames = 0;   // frames of the source read, left-out ones included
    int64_t leftOut = 0;        // of them, the frames left out undecoded
    // Frames were left out and the decoder then disagreed with the packets' times: the pass stopped and
    // must be made again with every frame decoded.
    bool skipFailed = false;
};

// Reads the source's picture stream decoded and writes it into x264's input as YUV4MPEG2 frames at the
// plan's constant rate: every slot gets the frame on screen at its middle (the latest frame that starts at
// least 1 ms before it, so of two frames exactly half a slot apart the first wins), so a long gap repeats a
// frame and a frame replaced before a slot's middle is left out. Each source frame is converted once
// however many slots it fills, into one buffer for the whole pass.
// Frames that fill no slot are left out undecoded where the reader can (state.leaveOutUnseen); they still
// count as frames of the source everywhere. A reader that fails mid-stream ends the pump at once (the
// pass runner reports it), as does a failed skip (skipFailed).
// With a `store` that is recording, every converted frame goes into it as well, and it is finished when the
// whole track was written; a complete store is written again in place of reading the source.
// Throws the tilted refusal (no rotation), the no-picture refusal (the reader cannot be opened) and the
// broken-timing refusal (a time that is not finite, more slots than the cap, a gap over 120 s, or fewer
// than half of the frames read, or of the slots, showing a frame of their own).
PumpResult pumpFrames(const VideoSource& source, const VideoPlan& plan, X264Child& child, PumpState& state,
                      FrameStore* store = nullptr);

// 2 × ⌊fps × duration⌋ + 10 × ⌊fps⌋ + 10: the most frames one pass writes.
int64_t frameCap(double fps, double durationSeconds);

}  // namespace zendry
