#pragma once

#include <array>
#include <string>

namespace zendry {

// Why no copy of a video is made. Every case but alreadyLight ends the worker's run as an error carrying its
// sentence; alreadyLight reports that no smaller copy was made.
enum class VideoRefusal {
    noVideo,
    audioOnly,
    severalTracks,
    tilted,
    alpha,
    slowMotion,
    colour,
    olderColour,
    tooSmall,
    tooLong,
    noSetting,
    alreadyLight,
};

namespace videorefusal {

inline constexpr std::array<VideoRefusal, 12> allCases{
    VideoRefusal::noVideo,     VideoRefusal::audioOnly, VideoRefusal::severalTracks, VideoRefusal::tilted,
    VideoRefusal::alpha,       VideoRefusal::slowMotion, VideoRefusal::colour,       VideoRefusal::olderColour,
    VideoRefusal::tooSmall,    VideoRefusal::tooLong,   VideoRefusal::noSetting,     VideoRefusal::alreadyLight};

// The English sentence; the phrase book translates it only when it matches exactly.
std::string sentence(VideoRefusal refusal);

}  // namespace videorefusal
}  // namespace zendry
