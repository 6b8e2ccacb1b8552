#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zendry::platform {

// One audio stream of a file (the one given, else FFmpeg's pick) decoded for listening: interleaved signed 16-bit stereo at 48 kHz,
// whatever the file holds. Times are microseconds on the stream's own clock. Every FFmpeg failure throws
// MediaError.
class AudioReader final {
public:
    static constexpr int sampleRate = 48'000;
    static constexpr int channels = 2;

    // Throws MediaError when the file has no such audio stream or its decoder cannot be opened.
    explicit AudioReader(const std::filesystem::path& file, std::optional<int> streamIndex = std::nullopt);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The next samples start at `target` (earlier ones of the block it falls in are cut off).
    void seek(int64_t target);
    // Appends the next decoded block to `samples`; false at the end of the stream.
    bool read(std::vector<int16_t>& samples);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zendry::platform
