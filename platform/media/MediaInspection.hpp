#pragma once

#include "platform/media/Mp4Boxes.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendry::platform {

// FFmpeg's numbers for the colour tags (AVColorPrimaries, AVColorTransferCharacteristic, AVColorSpace);
// 2 is "unspecified" in all three.
namespace colourtag {
inline constexpr int unspecified = 2;
inline constexpr int bt709 = 1;
inline constexpr int bt2020Primaries = 9;
inline constexpr int hlgTransfer = 18;      // ARIB STD-B67
inline constexpr int bt2020Matrix = 9;      // BT.2020 non-constant luminance
inline constexpr int bt470bgMatrix = 5;
inline constexpr int smpte170mMatrix = 6;
}  // namespace colourtag

struct VideoStreamFacts {
    int index = 0;      // stream index in the file
    int trackId = 0;    // the container's track id
    double width = 0;   // stored size, before the display matrix
    double height = 0;
    // How wide a stored pixel is shown, over its height (1440 × 1080 shown as 16:9: 4/3); 1 when unknown.
    double pixelAspect = 1;
    // The display matrix's a, b, c, d (as x' = a·x + c·y, y' = b·x + d·y); identity without one.
    std::array<double, 4> matrix{1, 0, 0, 1};
    double averageFrameRate = 0;  // 0 when unknown
    double realFrameRate = 0;
    int primaries = colourtag::unspecified;
    int transfer = colourtag::unspecified;
    int matrixCoefficients = colourtag::unspecified;
    bool fullRange = false;
    bool hasAlpha = false;
    std::optional<int> dolbyVisionProfile;
    bool encrypted = false;
    double startSeconds = 0;     // NaN when unknown
    double durationSeconds = 0;  // NaN when unknown
    uint32_t codecTag = 0;       // the sample entry as a little-endian four-letter number
    std::string codecName;       // FFmpeg's short name: "h264", "hevc", "mpeg4"
    int bitsPerSample = 8;
};

struct AudioStreamFacts {
    int index = 0;
    int trackId = 0;  // the container's track id
    bool isAAC = false;
    int channels = 0;
    int64_t bitRate = 0;  // bits per second, 0 when unknown
    int sampleRate = 0;
    bool encrypted = false;
    double startSeconds = 0;     // NaN when unknown
    double durationSeconds = 0;  // NaN when unknown
    int64_t packets = 0;         // as the container counts them; 0 when unknown
    int samplesPerPacket = 0;    // the codec's fixed frame size (1024 for AAC); 0 when it varies
};

struct MediaFacts {
    double durationSeconds = 0;  // NaN when unknown
    int streamCount = 0;
    std::vector<VideoStreamFacts> video;
    std::vector<AudioStreamFacts> audio;
    std::optional<MovieBoxes> boxes;  // for MP4, MOV and M4V files
};

// Opens the file with libavformat, reads its stream facts and its movie box. Throws MediaError when the file
// cannot be opened or its streams cannot be read.
MediaFacts inspectMedia(const std::filesystem::path& file);

// "libavformat 59.27.100, libavcodec 59.37.100"
std::string mediaLibraryVersions();

}  // namespace zendry::platform
