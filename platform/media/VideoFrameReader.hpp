#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zendry::platform {

// One decoded picture as two 8-bit planes: full-size luma, then half-size interleaved Cb/Cr pairs (NV12).
// The planes belong to the reader.
struct NV12Frame {
    const uint8_t* luma = nullptr;
    int lumaStride = 0;
    const uint8_t* chroma = nullptr;
    int chromaStride = 0;
    int width = 0;
    int height = 0;
    double seconds = 0;  // presentation time; NaN when the stream gives none
};

// When a decoded frame is shown and its size (that of every frame the reader gives).
struct FrameTime {
    double seconds = 0;  // NaN when the stream gives none
    int width = 0;
    int height = 0;
    // A frame of the stream that was left out undecoded (Options::unseen): it exists, but has no picture.
    bool leftOut = false;
};

// Reads one video stream of a file decoded (threads on) and converted to NV12, BT.709, in video or full
// range. Every frame has the size asked for (or the first one's): a stream that changes its picture size
// mid-way is scaled to it by a converter rebuilt for the new size. HLG pictures are tone-mapped to SDR BT.709 on the way.
class VideoFrameReader final {
public:
    struct Options {
        int streamIndex = 0;
        bool fullRange = false;
        bool toneMapHLG = false;
        // The size of every frame given, scaled with high-quality (Lanczos) resampling in the same pass as
        // the format conversion; 0 keeps the first frame's size.
        int width = 0;
        int height = 0;
        // When set, a frame for which `unseen(its time, a later frame's time)` holds (a frame shown from
        // the first time until at least the second is never looked at) is left out undecoded where that
        // leaves every other picture as it is: an H.264 non-reference frame of an MP4-style stream, not
        // tone-mapped, once the first frame came out. Frames come out in order of their packets' times;
        // should the decoder's order then disagree with those times, reading stops (skipFailed()). Called
        // only from within next(), so it may refer to what the caller holds while it reads.
        std::function<bool(double seconds, double laterSeconds)> unseen = {};
    };

    // Throws MediaError when the file, its stream or its decoder cannot be opened.
    VideoFrameReader(const std::filesystem::path& file, const Options& options);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // Decodes the next frame; nothing at the end of the stream, after a failure, after cancel() and after
    // the skip failed. The frame returned before it becomes the held frame (after the end: the last frame).
    // Frames are converted only when asked for, so a frame that fills no slot costs no conversion. A
    // left-out frame comes in its place in time, with no picture (latest() and held() give empty planes).
    std::optional<FrameTime> next();
    // The newest frame and the held one as NV12, valid until the next call of any of these three;
    // empty planes when there is no such frame.
    NV12Frame latest();
    NV12Frame held();
    // Reading ended on an error other than a clean end of file (a damaged or cut file).
    bool failed() const;
    // FFmpeg's text for the failure; empty when there is none.
    std::string failure() const;
    // Frames were left out and the decoder then gave a frame the packets' times did not foretell (a
    // frame missing, out of order, or without a time): what was read may differ from the stream decoded
    // whole, so it must be read again without leaving frames out. Not a failure of the file.
    bool skipFailed() const;
    // The frames given so far that were left out undecoded.
    int64_t leftOutFrames() const;
    void cancel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The decoder threads for pictures of that size and FFmpeg pixel format: 0 (FFmpeg's choice) unless so
// many threads' pictures would pass the reader's memory budget, then as many as fit (at least 1).
int decodeThreads(int width, int height, int pixelFormat);

// Scales NV12 planes with high-quality (Lanczos) resampling; one scaler serves one pair of sizes.
class NV12Scaler final {
public:
    NV12Scaler(int sourceWidth, int sourceHeight, int width, int height);
    ~NV12Scaler();
    NV12Scaler(const NV12Scaler&) = delete;
    NV12Scaler& operator=(const NV12Scaler&) = delete;

    // Writes `width` × `height` luma (rows of `lumaStride`) and the interleaved chroma rows.
    void scale(const uint8_t* luma, int lumaStride, const uint8_t* chroma, int chromaStride, uint8_t* toLuma,
               int toLumaStride, uint8_t* toChroma, int toChromaStride);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zendry::platform
