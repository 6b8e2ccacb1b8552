#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zendry::platform {

// What the ISO base media file boxes tell that libavformat does not hand out: each track's edit list with
// its media rates, the time scales, the four-letter names of the sample entries ('encv' and 'enca'
// mark encrypted tracks), and what the sample tables claim, to be checked against the file.
struct EditEntry {
    int64_t segmentDuration = 0;  // in the movie's time scale
    int64_t mediaTime = 0;        // in the track's time scale; -1 for an empty edit
    double mediaRate = 1.0;
    bool operator==(const EditEntry&) const = default;
};

struct TrackBoxes {
    uint32_t trackId = 0;
    std::string handler;  // "vide", "soun", …
    uint32_t mediaTimescale = 0;
    // The media header's duration in the track's time scale; nothing when it says unknown (all ones).
    std::optional<uint64_t> mediaDuration;
    // The sum of the time-to-sample table's durations (saturating) and the size table's sample count.
    uint64_t sampleTicks = 0;
    uint64_t sampleCount = 0;
    // A sample the tables point at lies outside every top-level 'mdat' of the file (a cut or emptied file).
    bool samplesOutsideData = false;
    std::vector<EditEntry> edits;
    // Empty when the sample description box is missing or its first entry runs past it.
    std::vector<std::string> sampleEntries;
    bool operator==(const TrackBoxes&) const = default;
};

struct MovieBoxes {
    uint32_t movieTimescale = 0;
    std::vector<TrackBoxes> tracks;
    bool operator==(const MovieBoxes&) const = default;
};

namespace mp4boxes {

// The movie box of a whole file's bytes: the top-level boxes are walked to 'moov', which is read, and to
// every 'mdat' (a box cut by the end of the file counts up to the end). Nothing when there is no complete
// 'moov'; malformed child boxes are skipped, never read past their parent.
std::optional<MovieBoxes> read(std::span<const uint8_t> file);
// The same from a file, reading only the box headers and the movie box (at most 256 MiB of it).
std::optional<MovieBoxes> read(const std::filesystem::path& file);

// True when the top-level 'moov' box comes before the first 'mdat' box, so that playback can start before
// the whole file has arrived. False for an unreadable file, a box of size 0 or one that runs off the end.
bool movieBoxPrecedesData(const std::filesystem::path& file);

}  // namespace mp4boxes
}  // namespace zendry::platform
