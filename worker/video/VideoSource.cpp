#include "worker/video/VideoSource.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/VideoInspection.hpp"
#include "platform/media/MediaError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zendry {
namespace {

[[noreturn]] void noPicture() { throw ZendryError(refusals::videoNoPicture()); }

// Rounded half away from zero; a value that is not finite or does not fit an int refuses the file.
int roundedSide(double value) {
    if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<int>::max()) noPicture();
    return static_cast<int>(std::lround(value));
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

const platform::TrackBoxes* trackBoxes(const platform::MediaFacts& facts, int trackId) {
    if (!facts.boxes) return nullptr;
    for (const auto& t : facts.boxes->tracks)
        if (static_cast<int>(t.trackId) == trackId) return &t;
    return nullptr;
}

// Timing tables that cannot be trusted: a time scale of 0, or sample times that run past the media's own
// duration by more than 2 % or 1 s. A copy made from them would lose most of its frames or sound.
bool brokenTiming(const platform::TrackBoxes& t) {
    if (t.mediaTimescale == 0) return true;
    if (!t.mediaDuration || *t.mediaDuration == 0) return false;
    const auto duration = static_cast<double>(*t.mediaDuration);
    return static_cast<double>(t.sampleTicks) > duration + std::max(0.02 * duration, double(t.mediaTimescale));
}

// A track the copy reads must describe its samples and find them in the file, and its times must hold.
void checkTables(const platform::MediaFacts& facts, int trackId) {
    const auto* track = trackBoxes(facts, trackId);
    if (!track) return;
    if (track->sampleEntries.empty() || track->samplesOutsideData) noPicture();
    if (brokenTiming(*track)) throw ZendryError(refusals::videoTimestamps());
}

// Pixels within 1 % of square are square: a scaler that writes an aspect to keep the shape of an odd size
// (17264:17253 for 1917 × 1079) does not make the picture wider for a player.
double shownAspect(double pixelAspect) { return std::fabs(pixelAspect - 1.0) <= 0.01 ? 1.0 : pixelAspect; }

std::vector<videoinspection::EditSegment> editSegments(const platform::MediaFacts& facts, int trackId) {
    std::vector<videoinspection::EditSegment> segments;
    const auto* track = trackBoxes(facts, trackId);
    if (!track || facts.boxes->movieTimescale == 0) return segments;
    for (const auto& e : track->edits) {
        videoinspection::EditSegment s;
        s.empty = e.mediaTime == -1;
        s.targetSeconds = static_cast<double>(e.segmentDuration) / facts.boxes->movieTimescale;
        s.sourceSeconds = s.targetSeconds * e.mediaRate;
        segments.push_back(s);
    }
    return segments;
}

}  // namespace

VideoSource inspectVideoFacts(const std::filesystem::path& url, const platform::MediaFacts& facts, int64_t sourceBytes) {
    for (const auto& v : facts.video)
        if (v.encrypted) noPicture();
    for (const auto& a : facts.audio)
        if (a.encrypted) noPicture();

    VideoSource source;
    source.url = url;
    source.facts = facts;
    const double assetSeconds = finiteOr(facts.durationSeconds, 0);
    auto& probe = source.probe;
    probe.sourceBytes = sourceBytes;
    probe.audioTracks = static_cast<int>(facts.audio.size());

    if (facts.video.empty()) {
        if (facts.streamCount == 0) noPicture();
        probe.durationSeconds = assetSeconds;
        probe.rotation = 0;
        probe.audioChannels = 2;
        probe.audioIsAAC = true;
        return source;
    }

    const auto& v = facts.video.front();
    source.video = v.index;
    probe.videoTracks = static_cast<int>(facts.video.size());
    const double trackSeconds = finiteOr(v.durationSeconds, 0);
    probe.durationSeconds = trackSeconds > 0 ? trackSeconds : assetSeconds;
    // Pixels that are shown wider or narrower than tall are planned at their shown width: the copy's
    // pixels are square, and a copy of the stored width would squash the picture.
    probe.width = roundedSide(v.width * shownAspect(v.pixelAspect));
    probe.height = roundedSide(v.height);
    for (double entry : v.matrix)
        if (!std::isfinite(entry)) noPicture();
    probe.rotation = videoinspection::rotation(v.matrix);
    const double fps = v.averageFrameRate > 0 ? v.averageFrameRate : v.realFrameRate;
    if (!std::isfinite(fps) || fps > 1e6) noPicture();
    probe.fps = fps > 0 ? fps : 0;
    source.primaries = v.primaries;
    source.transfer = v.transfer;
    source.matrix = v.matrixCoefficients;
    const int shortSide = static_cast<int>(std::min(v.width, v.height));
    probe.colour = videoinspection::colourClass({v.primaries, v.transfer, v.matrixCoefficients}, shortSide,
                                                videoinspection::isDolbyVisionProfile5(v.dolbyVisionProfile));
    probe.fullRange = v.fullRange;
    probe.hasAlpha = v.hasAlpha;
    probe.scaledTime = videoinspection::scaledTime(editSegments(facts, v.trackId));

    std::optional<int> audioTrack;
    if (const auto chosen = videoinspection::keptAudio(facts.audio)) {
        const auto& a = facts.audio[*chosen];
        audioTrack = a.trackId;
        source.audio = a.index;
        probe.audioChannels = a.channels;
        probe.audioIsAAC = a.isAAC;
        probe.audioBitsPerSecond = a.bitRate;
    }
    // Checked before the planner's rate rule: a cut file's tables still promise a full-length picture.
    checkTables(facts, v.trackId);
    if (audioTrack) checkTables(facts, *audioTrack);

    source.trackStart = finiteOr(v.startSeconds, 0);
    source.trackEnd = source.trackStart + probe.durationSeconds;
    return source;
}

VideoSource openVideoSource(const std::filesystem::path& url, int64_t sourceBytes) {
    platform::MediaFacts facts;
    try {
        facts = platform::inspectMedia(url);
    } catch (const platform::MediaError&) {
        noPicture();
    }
    return inspectVideoFacts(url, facts, sourceBytes);
}

}  // namespace zendry
