#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace zendry::platform {

// One video stream of a file for a player: decodes frame by frame, seeks to the exact frame under a time or
// to a nearby keyframe, and writes the current frame as 32-bit RGB (bytes B, G, R, 255) at any size, turned
// as the file's display matrix says. HDR pictures (PQ, HLG) are tone-mapped to SDR. Times are microseconds
// on the stream's own clock (edit lists applied). Every FFmpeg failure throws MediaError.
class VideoReader final {
public:
    // Opens the first video stream; throws MediaError when the file, its stream or its decoder cannot be
    // opened, or the picture size is not one FFmpeg accepts.
    explicit VideoReader(const std::filesystem::path& file);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The picture as shown: the stored size, turned by the display matrix.
    int width() const;
    int height() const;
    int quarterTurns() const;  // clockwise, 0 ... 3
    bool hdr() const;
    // One frame at the stream's average rate (else its base rate, else 30 fps).
    int64_t nominalFrameDuration() const;

    // Decodes the next frame; false at the end of the stream, the last frame kept.
    bool next();
    // Makes current the frame whose [time, time + duration) holds `target`: the first frame when the target
    // lies before it, the last when past the end. Decodes forward without seeking when the target lies
    // ahead in the same group of pictures. `cancelled` is asked between frames; a cancelled seek leaves
    // whatever frame it reached. False only when the stream has no frame at all.
    bool seekExact(int64_t target, const std::function<bool()>& cancelled = {});
    // A frame within a tenth of a second of `target`, a keyframe when one lies that near.
    bool seekCoarse(int64_t target);

    bool hasFrame() const;
    int64_t frameTime() const;
    int64_t frameDuration() const;
    // Writes the current frame at `width` × `height` (the shown orientation); rows `stride` bytes apart.
    void toRGB32(int width, int height, uint8_t* pixels, ptrdiff_t stride);

    // A picture size that FFmpeg would accept for a frame buffer.
    static bool sizeAllowed(int width, int height);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zendry::platform
