#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace zendry {

// The sound of the side that is heard: that file's sound stream decoded and played on the default output
// from the shared start; with several, the one a share copy keeps (heardStream). Without an output device,
// or a file without sound, it stays silent.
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

    // The stream index of the sound heard for `file`: the track a share copy keeps. Nothing without sound;
    // throws MediaError for a file that cannot be read.
    static std::optional<int> heardStream(const std::filesystem::path& file);

private:
    struct State;
    std::unique_ptr<State> state_;
    class Player;
};

}  // namespace zendry
