#include "core/video/VideoPlanner.hpp"

#include "core/jobs/DeterministicPresets.hpp"
#include "core/video/H264Level.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zendry::videoplanner {

namespace {

// Estimates above this never fit the scratch folder's share of a run.
constexpr int64_t kLargestEstimateBytes = 377'487'360;
constexpr int64_t kLargestRoomBytes = 838'860'800;
// Frame rates beyond this come from broken files; they count as unknown, which also bounds the divisor search.
constexpr double kHighestSourceFps = 10'000;
constexpr int kLargestDivisor = 10'000;

// Whether a double (already whole) converts to a signed 64-bit integer without leaving its range.
bool fitsInt64(double value) { return value >= -9223372036854775808.0 && value < 9223372036854775808.0; }

struct Rate {
    int numerator;
    int denominator;
    double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

}  // namespace

std::pair<int, int> outputFrameRate(double source, double maxFps) {
    double f = source > 1 ? source : 30;
    if (!std::isfinite(f) || f > kHighestSourceFps) f = 30;

    const double ceiling = maxFps + 0.5;
    if (f > ceiling) {
        bool divided = false;
        for (int divisor = 2; divisor <= kLargestDivisor; ++divisor) {
            const double quotient = f / divisor;
            if (quotient <= ceiling) {
                f = quotient;
                divided = true;
                break;
            }
        }
        if (!divided) f = 30;  // only a ceiling outside the rules' bounds gets here
    }

    const auto distance = [f](const Rate& r) { return std::fabs(r.value() - f); };
    const Rate sixty{60, 1};
    const Rate ntscSixty{60000, 1001};
    Rate best = distance(sixty) < distance(ntscSixty) ? sixty : ntscSixty;
    static constexpr std::array<Rate, 8> others{
        Rate{50, 1}, Rate{30000, 1001}, Rate{30, 1}, Rate{25, 1}, Rate{24000, 1001}, Rate{24, 1}, Rate{20, 1},
        Rate{15, 1}};
    for (const Rate& candidate : others) {
        if (distance(candidate) < distance(best)) best = candidate;
    }
    if (distance(best) < 0.02) return {best.numerator, best.denominator};

    const double thousandths = std::round(f * 1000);
    if (!(thousandths > 0)) return {30000, 1000};
    return {static_cast<int>(thousandths), 1000};
}

VideoPlanResult plan(const VideoProbe& probe, const VideoRules& rules, int64_t scratchLimit) {
    if (probe.videoTracks < 1) return probe.audioTracks >= 1 ? VideoRefusal::audioOnly : VideoRefusal::noVideo;
    if (probe.videoTracks >= 2) return VideoRefusal::severalTracks;
    if (!probe.rotation) return VideoRefusal::tilted;
    if (probe.hasAlpha) return VideoRefusal::alpha;
    if (probe.scaledTime) return VideoRefusal::slowMotion;
    if (probe.colour == VideoProbe::Colour::older) return VideoRefusal::olderColour;
    if (probe.colour == VideoProbe::Colour::unproven) return VideoRefusal::colour;
    const double duration = probe.durationSeconds;
    if (probe.width < 64 || probe.height < 64 || !(duration > 0.1)) return VideoRefusal::tooSmall;

    const bool abr2 = rules.rate.mode == "abr2";
    const int64_t audioKbps = rules.audio.kbps;

    // Video rate: the anchor, lowered to what the share box leaves per second.
    int64_t rate = rules.rate.anchorKbps;
    if (rules.shareBox) {
        const auto& box = *rules.shareBox;
        const double boxKbps = box.containerFactor *
            ((static_cast<double>(box.bytes) * 8 / duration - static_cast<double>(audioKbps) * 1000) / 1000);
        if (!(boxKbps >= static_cast<double>(box.minVideoKbps))) return VideoRefusal::tooLong;
        const double whole = std::floor(boxKbps);
        if (whole < static_cast<double>(rate)) {
            if (!fitsInt64(whole)) return VideoRefusal::tooLong;
            rate = static_cast<int64_t>(whole);
        }
    }

    // Size estimate, audio always counted, and the room the scratch folder leaves for two passes.
    const int64_t sizeKbps = abr2 ? rate : std::min(rate, deterministicpresets::videoExpectedCRFKbps);
    const double estimateValue =
        std::round(duration * ((static_cast<double>(sizeKbps) + static_cast<double>(audioKbps)) * 1000 * 0.125));
    if (!std::isfinite(estimateValue) || !fitsInt64(estimateValue)) return VideoRefusal::tooLong;
    const int64_t estimate = static_cast<int64_t>(estimateValue);
    const int64_t room = std::clamp(scratchLimit, -kLargestRoomBytes, kLargestRoomBytes) * 9 / 10;
    if (estimate > kLargestEstimateBytes || 2 * estimate > room) return VideoRefusal::tooLong;

    // Target short side: the first rung, highest minKbps first, that the rate reaches.
    int64_t target = rules.picture.shortSide;
    if (rules.ladder && !rules.ladder->empty()) {
        std::vector<VideoRules::Rung> rungs = *rules.ladder;
        std::stable_sort(rungs.begin(), rungs.end(),
                         [](const auto& a, const auto& b) { return a.minKbps > b.minKbps; });
        const auto rung = std::find_if(rungs.begin(), rungs.end(), [rate](const auto& r) { return r.minKbps <= rate; });
        if (rung == rungs.end()) return VideoRefusal::noSetting;
        target = rung->shortSide;
    }

    // Picture size, never enlarged; made even only once it is known to be at least 2.
    const double displayWidth = probe.displayWidth();
    const double displayHeight = probe.displayHeight();
    const double scale = std::min({1.0, static_cast<double>(target) / std::min(displayWidth, displayHeight),
                                   static_cast<double>(rules.picture.longSide) / std::max(displayWidth, displayHeight)});
    const double scaledWidth = std::round(scale * displayWidth);
    const double scaledHeight = std::round(scale * displayHeight);
    if (!(scaledWidth >= 2) || !(scaledHeight >= 2)) return VideoRefusal::tooSmall;
    const int width = static_cast<int>(scaledWidth) & ~1;
    const int height = static_cast<int>(scaledHeight) & ~1;

    const auto [fpsNumerator, fpsDenominator] = outputFrameRate(probe.fps, rules.picture.maxFps);

    const H264Level& level =
        H264Level::smallest(width, height, static_cast<double>(fpsNumerator) / static_cast<double>(fpsDenominator));
    const int64_t references =
        std::clamp<int64_t>(level.decodedPictureBufferMacroblocks / H264Level::frameMacroblocks(width, height), 1, 5);

    VideoPlan result;
    result.width = width;
    result.height = height;
    result.fpsNumerator = fpsNumerator;
    result.fpsDenominator = fpsDenominator;
    result.mode = rules.rate.mode;
    result.videoKbps = rate;
    result.crf = rules.rate.crf;
    result.references = static_cast<int>(references);
    result.level = level.name;
    result.fullRange = probe.fullRange;
    result.passesAudio = probe.audioTracks >= 1;

    if (abr2) {
        result.vbvKbps = std::min(level.maxKbps, std::max(rate * 3 / 2, rules.rate.vbvMaxKbps.value_or(10'000)));
        result.vbvBufferKbps = result.vbvKbps;
        int64_t expected = estimate;
        if (!result.passesAudio) {
            // The estimate counted audio over the exact duration; the share taken off uses whole seconds.
            const double audioShare = static_cast<double>(audioKbps) * 125 * std::trunc(duration);
            if (!fitsInt64(audioShare)) return VideoRefusal::tooLong;
            expected -= static_cast<int64_t>(audioShare);
        }
        result.expectedBytes = expected;
        if (probe.sourceBytes >= 1 &&
            rules.publish.lighterThan * static_cast<double>(probe.sourceBytes) <= static_cast<double>(expected))
            return VideoRefusal::alreadyLight;
    } else {
        // The VBV values follow the full rate, not the rate assumed for the estimate.
        result.vbvKbps = std::min(level.maxKbps, std::max(rate, rules.rate.vbvMaxKbps.value_or(rate)));
        result.vbvBufferKbps = std::min(level.maxKbps, 2 * result.vbvKbps);
    }
    return result;
}

}  // namespace zendry::videoplanner
