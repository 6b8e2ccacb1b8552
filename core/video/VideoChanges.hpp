#pragma once

#include "core/video/VideoPlan.hpp"
#include "core/video/VideoProbe.hpp"

#include <string>

namespace zendry {

// How a video share copy differs from its original beyond its size, told as the finished job's note.
struct VideoChanges {
    int fromWidth = 0;
    int fromHeight = 0;
    double fromFps = 0;
    bool fromHDR = false;
    int fromAudioChannels = 0;
    int toWidth = 0;
    int toHeight = 0;
    double toFps = 0;
    int audioChannelsKept = 0;
    bool audioDropped = false;

    bool operator==(const VideoChanges&) const = default;

    // From the source's facts (displayed size) and the plan it was made by; `audioDropped` when the copy
    // was made without the source's sound.
    static VideoChanges make(const VideoProbe& source, const VideoPlan& plan, bool audioDropped);

    // "Share copy · 720p (was 1080p) · 29.97 fps (was 59.94) · original preserved": each part is, character
    // for character, a sentence template, so the phrase book can translate it.
    std::string sentence() const;

    // "4K" for a short side of 2,100 to 2,200, "720p" for the common heights, else "1280 × 536".
    static std::string resolution(int width, int height);
    // A rate snapped to the nearest display rate within 0.05: "30", "29.97", "12.5", "23.98".
    static std::string frameRate(double fps);
};

}  // namespace zendry
