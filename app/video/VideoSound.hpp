#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace zendry {

// The sound of the side that is heard: that file's first audio stream decoded and played on the default
// output from the shared start. Without an output device, or a file without sound, it stays silent.
class VideoSound {
public:
    using Clock = std::chrono::steady_clock;

    VideoSound(std::filesystem::path original, std::filesystem::path copy);
    ~VideoSound();
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    // Plays the copy's or the original's sound: item time `fromItemTime` is heard at `anchor`, and sound
    // already due (a switch while playing) starts at `itemTime`.
    void play(bool fromCopy, double itemTime, Clock::time_point anchor, double fromItemTime);
    void halt();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zendry
