#pragma once

#include "core/video/VideoProbe.hpp"
#include "platform/media/MediaInspection.hpp"

#include <array>
#include <optional>
#include <vector>

namespace zendry {

// The rules that turn the raw facts of a video file into its probe: display matrix to rotation, colour
// tags to colour class, edit list to slow motion, audio tracks to the chosen one. Pure; the colour tags
// are FFmpeg's numbers for primaries, transfer and matrix, with 2 meaning "unspecified".
namespace videoinspection {

// a, b, c, d of the display matrix, each rounded half away from zero: 0, 90, 180 or 270 for the four
// upright turns; nothing for a mirror or any other angle (and for a value that is not finite).
std::optional<int> rotation(const std::array<double, 4>& abcd);

struct ColourTags {
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
};

// First rule that applies: Dolby Vision profile 5 is unproven; HLG needs BT.2020 or absent primaries and
// matrix (else unproven); no tags at all is older below a short side of 720, else BT.709; a BT.601 matrix
// is older; BT.709 or absent in all three is BT.709; anything else is unproven.
VideoProbe::Colour colourClass(const ColourTags& tags, int shortSide, bool dolbyVision5);

// Dolby Vision profile 5 (a profile without a standard base layer).
inline bool isDolbyVisionProfile5(std::optional<int> profile) { return profile && *profile == 5; }

struct EditSegment {
    bool empty = false;            // an empty edit: time with no media
    double targetSeconds = 0;      // how long it plays
    double sourceSeconds = 0;      // how much media it plays
};

// True when a segment that is not empty and plays for more than 0 s plays its media at a speed more than
// 1 % away from normal.
bool scaledTime(const std::vector<EditSegment>& segments);

struct AudioChoice {
    bool isAAC = false;
    int channels = 0;
};

// The first AAC track with at most two channels, else the first track; nothing without tracks.
std::optional<size_t> chooseAudio(const std::vector<AudioChoice>& tracks);

// The same choice among a file's sound streams: the one a share copy keeps, and so the one its original's
// facts and sound are shown from. Its place in `tracks`.
std::optional<size_t> keptAudio(const std::vector<platform::AudioStreamFacts>& tracks);

}  // namespace videoinspection
}  // namespace zendry
