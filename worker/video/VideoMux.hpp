#pragma once

#include "core/video/VideoPlan.hpp"
#include "core/video/VideoRules.hpp"
#include "platform/media/Mp4Muxer.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/video/VideoSource.hpp"

#include <filesystem>
#include <stdexcept>

namespace zendry {

// The sound could not be set up or failed while muxing: the route mixes again without it.
struct MuxAudioError : std::runtime_error {
    MuxAudioError() : std::runtime_error("the sound could not be muxed") {}
};

// The sound leg's settings from the source and the rules: pass-through for AAC of at most two channels at
// 1 b/s to the pass-through limit (read from the probe), else AAC re-encoding to one or two channels at
// 32–48 kHz and the rules' rate (mono at most 96 kb/s).
platform::AudioLegSettings audioLegSettings(const VideoSource& source, const VideoRules::Audio& rules,
                                            double offsetSeconds);

// Muxes x264's stream and, `withAudio`, the source's sound into `output`, an MP4 file with its movie box
// first. The loop runs on the caller's thread and stops when no sample comes for 120 s; finishing the
// file may take 300 s. Throws MuxAudioError for a sound failure when sound was asked for, the
// encode-failed sentence for a stream without a picture, and classified failures (lines 44, 95, 96, 142,
// 146, 147) for the rest.
void muxVideo(Compressor& compressor, const std::filesystem::path& videoFile, const VideoSource& source,
              const VideoRules& rules, const VideoPlan& plan, double firstFrameTime,
              const std::filesystem::path& output, bool withAudio);

// Seconds of the source's chosen sound that play while its picture does (the sound's length counted from
// its packets where the container gives their count); 0 without sound.
double soundUnderPicture(const VideoSource& source);

// The muxed copy reads as the planned one: readable, exactly one 'avc1' picture track of the plan's size,
// at most one sound track when the plan passes sound and none otherwise, a sound track (when there is
// one) that lasts at least half the sound under the source's picture when that is 1 s or more, and a
// picture track whose duration is within the larger of 2 % and 1 s of the source's picture.
bool checkMuxedVideo(const std::filesystem::path& file, const VideoPlan& plan, const VideoSource& source);

}  // namespace zendry
