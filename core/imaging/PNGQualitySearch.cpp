/*
 * Searches two ladders of PNG reductions, posterize steps and palette sizes, for the lightest copy
 * whose distance stays within the threshold. The run probes one starting point on each ladder,
 * walks the posterize ladder, and walks the palette ladder only if the 256-colour copy came close
 * enough. The walks share a memo and a stop flag, and the final choice is made over the whole
 * visit list, not from where a walk ended. Candidates also convert to helper arguments and to and
 * from JSON.
 */
#include "core/imaging/PNGQualitySearch.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/jobs/WorkerFile.hpp"
#include "base/ZendryError.hpp"

namespace zendry::pngqualitysearch {
namespace {

std::string_view kindName(Candidate::Kind kind) { return kind == Candidate::Kind::palette ? "palette" : "posterize"; }

constexpr int64_t kLastPosterize = int64_t(std::size(posterizeLadder)) - 1;

}  // namespace

std::string Candidate::description() const { return std::string(kindName(kind)) + " " + std::to_string(value); }

std::vector<std::string> Candidate::helperArguments() const {
    if (kind == Kind::palette) return {std::to_string(value)};
    return {"posterize", std::to_string(value)};
}

std::string Candidate::toJson() const {
    return nlohmann::json{{std::string(kindName(kind)), {{"_0", value}}}}.dump();
}

Candidate Candidate::fromJson(std::string_view text) {
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so fails the next check with a ZendryError.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) throw ZendryError(std::string(workerfile::decodeFailure));
    if (json.size() != 1) throw ZendryError(std::string(invalidKeyCount));
    const std::string key = json.begin().key();
    const nlohmann::json& payload = json.begin().value();
    Kind kind;
    if (key == "palette")
        kind = Kind::palette;
    else if (key == "posterize")
        kind = Kind::posterize;
    else
        throw ZendryError(std::string(workerfile::decodeFailure));
    // The library reports unsigned values as integers too, so one above INT64_MAX is refused here
    // before the conversion to int64_t could change it.
    if (!payload.is_object() || !payload.contains("_0") || !payload["_0"].is_number_integer() ||
        (payload["_0"].is_number_unsigned() && payload["_0"].get<uint64_t>() > uint64_t(INT64_MAX)))
        throw ZendryError(std::string(workerfile::decodeFailure));
    return Candidate{kind, payload["_0"].get<int64_t>()};
}

bool Visit::meets(double limit) const { return distance && *distance <= limit; }

std::optional<Visit> lightest(const std::vector<Visit>& visits, double within) {
    std::optional<Visit> best;
    for (const Visit& v : visits) {
        if (!v.meets(within)) continue;
        // Both distances can be dereferenced because meets has already required them to be
        // present. On a full tie the earlier visit stays.
        if (!best || v.bytes < best->bytes || (v.bytes == best->bytes && *v.distance < *best->distance)) best = v;
    }
    return best;
}

Outcome run(const Probe& probe) {
    Outcome outcome;
    std::unordered_map<Candidate, Visit> memo;
    bool stopped = false;
    const auto visit = [&](const Candidate& candidate) -> std::optional<Visit> {
        if (const auto it = memo.find(candidate); it != memo.end()) return it->second;
        if (stopped) return std::nullopt;
        auto made = probe(candidate);
        if (!made) {
            stopped = true;
            return std::nullopt;
        }
        memo.emplace(candidate, *made);
        outcome.visited.push_back(*made);
        return made;
    };
    // A bisection (or exploration) over lo … hi of a ladder, starting at `mid`; the strongest index
    // that met the limit, or `found` unchanged. A failed visit ends the walk.
    const auto walk = [&](const std::vector<Candidate>& ladder, int64_t lo, int64_t hi, int64_t mid, double limit,
                          int64_t found) {
        // A pass moves to stronger reductions, a failure to weaker ones. From index 3 (step 5) on
        // the posterize ladder, a pass goes on to index 8 (step 12) and a failure to index 1 (step
        // 3).
        while (lo <= hi) {
            const auto v = visit(ladder[size_t(mid)]);
            if (!v) break;
            if (v->meets(limit)) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
            mid = (lo + hi) / 2;
        }
        return found;
    };

    std::vector<Candidate> posterize;
    for (int64_t step : posterizeLadder) posterize.push_back(Candidate::posterize(step));
    const int64_t startIndex = int64_t(std::find(std::begin(posterizeLadder), std::end(posterizeLadder),
                                                 posterizeStart) - std::begin(posterizeLadder));

    // Both starting points are probed before any walk; the posterize walk then gets step 5 from
    // the memo without a second probe. If this probe returns nothing, the palette one is not made.
    visit(Candidate::posterize(posterizeStart));
    const std::optional<Visit> reference = visit(Candidate::palette(256));

    const int64_t found = walk(posterize, 0, kLastPosterize, startIndex, threshold, -1);
    // Looks past the strongest passing step with the looser limit of 2.3. The returned index is
    // not needed, since the visits themselves are recorded and one within 1.8 can still be chosen.
    if (found + 1 <= kLastPosterize) walk(posterize, found + 1, kLastPosterize, found + 1, exploration, -1);

    if (reference && reference->distance && *reference->distance <= exploration) {
        const int64_t limit = reference->colours.value_or(256);
        std::vector<Candidate> palettes{Candidate::palette(256)};
        for (int64_t colours : paletteLadder)
            if (colours != 256 && colours < limit) palettes.push_back(Candidate::palette(colours));
        const int64_t last = int64_t(palettes.size()) - 1;
        int64_t paletteFound = -1;
        // Index 0 is the 256-colour copy already judged, so the walk begins at 1 with 0 as its
        // found index. If that copy is over the threshold, paletteFound stays -1 and only the
        // exploration runs, also from index 1.
        if (*reference->distance <= threshold)
            paletteFound = palettes.size() < 2 ? 0 : walk(palettes, 1, last, 1, threshold, 0);
        const int64_t start = std::max<int64_t>(paletteFound + 1, 1);
        if (start <= last) walk(palettes, start, last, start, exploration, -1);
    }

    outcome.chosen = lightest(outcome.visited, threshold);
    outcome.completed = !stopped;
    return outcome;
}

}  // namespace zendry::pngqualitysearch
