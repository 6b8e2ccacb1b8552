#pragma once

#include <cstdint>
#include <optional>

namespace zendry {

// The facts of one source video that the planner acts on; the worker gathers them from the file.
struct VideoProbe {
    // The colour class of the picture.
    enum class Colour {
        sdr709,    // standard dynamic range, BT.709: planned
        hlg,       // HDR with the HLG transfer: planned, made in SDR
        unproven,  // HDR10, Dolby Vision, wide range or tags that fit no class: refused
        older,     // an older standard such as BT.601, which a BT.709-tagged copy would misread: refused
    };

    double durationSeconds = 0;
    int width = 0;   // stored, before rotation
    int height = 0;  // stored, before rotation
    // 0, 90, 180 or 270; absent when the display transform mirrors or turns by another angle.
    std::optional<int> rotation;
    double fps = 0;
    Colour colour = Colour::sdr709;
    bool fullRange = false;
    int videoTracks = 0;
    bool hasAlpha = false;
    bool scaledTime = false;  // edits play parts at another speed: a slow-motion clip
    int audioTracks = 0;
    int audioChannels = 0;
    bool audioIsAAC = false;
    int64_t audioBitsPerSecond = 0;
    int64_t sourceBytes = 0;

    bool turnedSideways() const { return rotation && (*rotation == 90 || *rotation == 270); }
    int displayWidth() const { return turnedSideways() ? height : width; }
    int displayHeight() const { return turnedSideways() ? width : height; }

    bool operator==(const VideoProbe&) const = default;
};

}  // namespace zendry
