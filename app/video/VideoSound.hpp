#pragma once

#include <array>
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

    // Plays the copy's or the original's sound, its item time `fromItemTime` heard at `anchor`; asked
    // after the anchor (a switch of sides while playing), it starts at the time due now.
    void play(bool fromCopy, double fromItemTime, Clock::time_point anchor);
    void halt();

private:
    struct State;
    std::unique_ptr<State> state_;
    class Player;
};

}  // namespace zendry
