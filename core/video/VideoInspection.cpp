/*
 * Reduces raw stream facts to the few answers a probe holds. A matrix or tag set that matches no
 * known case gives nothing or unproven instead of a nearest guess.
 */
#include "core/video/VideoInspection.hpp"

#include <cmath>

namespace zendry::videoinspection {
namespace {

constexpr int unspecified = 2;
constexpr int bt709 = 1;
constexpr int bt2020 = 9;          // primaries BT.2020, matrix BT.2020 non-constant luminance
constexpr int hlg = 18;            // ARIB STD-B67
constexpr int bt470bg = 5;
constexpr int smpte170m = 6;

bool absentOr(int tag, int value) { return tag == unspecified || tag == value; }

}  // namespace

std::optional<int> rotation(const std::array<double, 4>& abcd) {
    std::array<long, 4> r{};
    for (size_t i = 0; i < 4; ++i) {
        // The bound comes before lround, whose result is unspecified for a value outside the range
        // of long.
        if (!std::isfinite(abcd[i]) || std::fabs(abcd[i]) > 1e6) return std::nullopt;
        r[i] = std::lround(abcd[i]);
    }
    // A 45 degree turn rounds to {1, 1, -1, 1} and a mirror to {-1, 0, 0, 1}; neither matches
    // below, so both give nothing.
    if (r == std::array<long, 4>{1, 0, 0, 1}) return 0;
    if (r == std::array<long, 4>{0, 1, -1, 0}) return 90;
    if (r == std::array<long, 4>{-1, 0, 0, -1}) return 180;
    if (r == std::array<long, 4>{0, -1, 1, 0}) return 270;
    return std::nullopt;
}

VideoProbe::Colour colourClass(const ColourTags& t, int shortSide, bool dolbyVision5) {
    using C = VideoProbe::Colour;
    if (dolbyVision5) return C::unproven;
    // Tested before the matrix rule, so HLG with a BT.601 matrix is unproven rather than older.
    if (t.transfer == hlg) return absentOr(t.primaries, bt2020) && absentOr(t.matrix, bt2020) ? C::hlg : C::unproven;
    if (t.primaries == unspecified && t.transfer == unspecified && t.matrix == unspecified)
        return shortSide < 720 ? C::older : C::sdr709;
    if (t.matrix == smpte170m || t.matrix == bt470bg) return C::older;
    if (absentOr(t.transfer, bt709) && absentOr(t.primaries, bt709) && absentOr(t.matrix, bt709)) return C::sdr709;
    return C::unproven;
}

bool scaledTime(const std::vector<EditSegment>& segments) {
    for (const auto& s : segments) {
        // Skipping zero, negative and NaN durations keeps the division below meaningful.
        if (s.empty || !(s.targetSeconds > 0)) continue;
        // 2 s of media played over 8 s gives 0.25, which is 0.75 from normal and counts as scaled.
        if (std::fabs(s.sourceSeconds / s.targetSeconds - 1.0) > 0.01) return true;
    }
    return false;
}

std::optional<size_t> chooseAudio(const std::vector<AudioChoice>& tracks) {
    if (tracks.empty()) return std::nullopt;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].isAAC && tracks[i].channels <= 2) return i;
    return 0;
}

std::optional<size_t> keptAudio(const std::vector<platform::AudioStreamFacts>& tracks) {
    std::vector<AudioChoice> choices;
    // Order is kept, so the index chosen from the reduced list is also valid in `tracks`.
    for (const auto& a : tracks) choices.push_back({a.isAAC, a.channels});
    return chooseAudio(choices);
}

}  // namespace zendry::videoinspection
