#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zendry::platform {

// How the source's sound goes into the copy.
struct AudioLegSettings {
    std::filesystem::path source;
    int streamIndex = 0;
    bool passThrough = false;  // copy the AAC packets unchanged (the source's parameters are the hint)
    int channels = 2;          // re-encoding only: 1 or 2
    int sampleRate = 48'000;   // re-encoding only
    int64_t bitRate = 0;       // re-encoding only; the encoder's own choice when it cannot apply this one
    double offsetSeconds = 0;  // the picture's first frame time: sound before it is left out
};

// Writes an MP4 file (movie box first) from x264's H.264 stream and the source's sound, one sample at a
// time on the caller's thread. The picture's samples are copied unchanged and re-timed on the exact frame
// grid of `fpsNumerator` / `fpsDenominator` (Matroska keeps milliseconds only), with decode times rebuilt
// from the frames' order. The sound ends with the picture: passed through, its last packet is the last one
// that starts before the picture's end; re-encoded, it stops at that end. Every failed FFmpeg call throws MediaError; `interrupt` returning true stops a
// blocked read or write (the faststart rewrite in the trailer included).
class Mp4Muxer final {
public:
    explicit Mp4Muxer(std::function<bool()> interrupt);
    ~Mp4Muxer();
    Mp4Muxer(const Mp4Muxer&) = delete;
    Mp4Muxer& operator=(const Mp4Muxer&) = delete;

    // Opens x264's output and learns its frame order; false when it holds no picture stream.
    bool openVideo(const std::filesystem::path& file, int fpsNumerator, int fpsDenominator);
    // Creates the output file and its picture track ('avc1').
    void createWriter(const std::filesystem::path& output);
    // Adds the sound track: pass-through or AAC re-encoding. Throws MediaError when it cannot be set up.
    void addAudio(const AudioLegSettings& settings);
    // Writes the file header.
    void begin();

    enum class Step { video, audio, videoFailed, audioFailed, done };
    // Takes the next sample of the leg that is behind and writes it; `done` when both legs have ended.
    Step step();
    // Ends one leg early (a test hook fails the picture leg this way).
    void failLeg(bool audio);
    // Writes the trailer (moving the movie box to the front). Throws MediaError.
    void finish();
    void cancel();

    // FFmpeg's texts of the last failures, "-" when there was none.
    std::string writerError() const;
    std::string videoReaderError() const;
    std::string audioReaderError() const;
    bool hasAudio() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zendry::platform
