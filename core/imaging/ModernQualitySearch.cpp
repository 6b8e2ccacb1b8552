/*
 * Finds the smallest encoded copy that passes by probing quality settings through a caller's
 * function, and lays out the crops used for judging. The codec form of run hands that codec's
 * table row to the general form, which probes the start, bisects around it and picks from the
 * recorded visits. Both bisections share one memo, one visit list and one stop flag. Qualifies is
 * asked again each time a visit is tested, so it must answer the same for the same quality
 * throughout a run.
 */
#include "core/imaging/ModernQualitySearch.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace zendry::modernqualitysearch {
namespace {

struct CodecFacts {
    Codec codec;
    std::string_view text;
    QualityRange range;
    int64_t firstProbe;
    int64_t unjudged;
};

// Rows are looked up by the enum's numeric value, so their order must stay webp, avif, jpeg; a
// swapped row would give one codec another's range and start.
constexpr CodecFacts kFacts[] = {
    {Codec::webp, "webp", {80, 97}, 94, 85},
    {Codec::avif, "avif", {60, 90}, 85, 70},
    {Codec::jpeg, "jpeg", {60, 97}, 88, 88},
};

const CodecFacts& facts(Codec codec) { return kFacts[size_t(codec)]; }

int64_t ceilDivide(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::string_view text(Codec codec) { return facts(codec).text; }

std::optional<Codec> codecFromText(std::string_view text) {
    for (const auto& f : kFacts)
        if (f.text == text) return f.codec;
    return std::nullopt;
}

double threshold(Codec) { return 2.0; }
QualityRange balancedRange(Codec codec) { return facts(codec).range; }
int64_t firstProbe(Codec codec) { return facts(codec).firstProbe; }
int64_t unjudgedQuality(Codec codec) { return facts(codec).unjudged; }

const std::string& tooSmallToCheck() {
    static const std::string sentence = "Original kept \u00B7 an image under " + std::to_string(smallestJudgedSide) +
                                        " pixels on a side is too small to check";
    return sentence;
}

bool Visit::meets(double limit) const {
    return distance && std::isfinite(*distance) && *distance >= 0 && *distance <= limit;
}

Outcome run(QualityRange range, int64_t start, double threshold, const Qualifies& qualifies, const Probe& probe) {
    Outcome outcome;
    // A start outside the range, or a threshold that is negative, infinite or NaN, ends the run
    // before anything is probed, with stopped set and nothing chosen.
    if (!range.contains(start) || !std::isfinite(threshold) || threshold < 0) {
        outcome.stopped = true;
        return outcome;
    }
    std::map<int64_t, Visit> memo;
    const auto passes = [&](const Visit& visit) { return visit.meets(threshold) && qualifies(visit.quality); };
    // The visit of a setting, probing it once; nothing once the search has stopped.
    const auto visit = [&](int64_t quality) -> std::optional<Visit> {
        if (const auto it = memo.find(quality); it != memo.end()) return it->second;
        if (outcome.stopped) return std::nullopt;
        auto made = probe(quality);
        if (!made) {
            outcome.stopped = true;
            return std::nullopt;
        }
        memo.emplace(quality, *made);
        outcome.visited.push_back(*made);
        return made;
    };
    // Lowest passing setting in a … b: a pass moves down, a failure up.
    const auto bisect = [&](int64_t a, int64_t b) {
        while (a <= b && !outcome.stopped) {
            const int64_t m = (a + b) / 2;
            const auto v = visit(m);
            if (!v) return;
            if (passes(*v))
                b = m - 1;
            else
                a = m + 1;
        }
    };

    const auto first = visit(start);
    if (first && passes(*first)) {
        bisect(range.lower, start - 1);
    } else if (first) {
        // A failed start sends the search upwards first: if JPEG fails at 88, 89 to 97 is bisected
        // from 93. Only when no visit has passed is 60 to 87 tried, from 73.
        bisect(start + 1, range.upper);
        const bool anyPassed = std::any_of(outcome.visited.begin(), outcome.visited.end(), passes);
        if (!anyPassed && start - 1 >= range.lower) bisect(range.lower, start - 1);
    }

    // Visits made before a stop still count, so chosen can be set while stopped is true.
    for (const Visit& v : outcome.visited) {
        if (!passes(v)) continue;
        if (!outcome.chosen || v.bytes < outcome.chosen->bytes ||
            (v.bytes == outcome.chosen->bytes && v.quality < outcome.chosen->quality))
            outcome.chosen = v;
    }
    return outcome;
}

Outcome run(Codec codec, const Qualifies& qualifies, const Probe& probe) {
    return run(balancedRange(codec), firstProbe(codec), threshold(codec), qualifies, probe);
}

std::vector<ssim::Window> judgeCrops(int64_t width, int64_t height) {
    const auto spans = [](int64_t length) {
        const int64_t n = std::max<int64_t>(1, ceilDivide(length, tileSide));
        // Equal steps avoid a thin last tile. A length of 4000 gives 3 tiles of step 1334, and
        // with margins the spans 0 to 1398, 1270 to 2732 and 2604 to 4000.
        const int64_t step = ceilDivide(length, n);
        std::vector<std::pair<int64_t, int64_t>> result;
        for (int64_t i = 0; i < n; ++i)
            result.emplace_back(std::max<int64_t>(i * step - tileMargin, 0),
                                std::min((i + 1) * step + tileMargin, length));
        return result;
    };
    std::vector<ssim::Window> crops;
    const auto columns = spans(width);
    for (const auto& [top, bottom] : spans(height))
        for (const auto& [left, right] : columns) crops.push_back(ssim::Window{left, top, right - left, bottom - top});
    return crops;
}

}  // namespace zendry::modernqualitysearch
