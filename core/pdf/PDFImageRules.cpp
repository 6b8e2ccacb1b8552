/*
 * Reads the limits for re-encoding images from a JSON file and searches the quality ladder for the
 * lightest rung that passes. load takes each candidate path through decode and then isUsable;
 * decode checks only structure and types, so its result needs isUsable before its numbers are
 * relied on. A RungSearch is driven by alternating next and record, as lightestPassing does, and
 * then read with chosen.
 */
#include "core/pdf/PDFImageRules.hpp"

#include "core/files/RuleFile.hpp"

#include <algorithm>
#include <cmath>

namespace zendry::pdfimagerules {

using Json = nlohmann::json;

namespace {

std::vector<int64_t> integers(const Json& value) {
    std::vector<int64_t> out;
    for (const Json& element : rulefile::array(value)) out.push_back(rulefile::integer(element));
    return out;
}

// A helper that throws rulefile::Unusable leaves through decode, which returns nothing, so no
// half-filled Rules gets out.
Rules decodeObject(const Json& top) {
    using rulefile::required;
    rulefile::object(top);
    Rules rules;
    rules.schema = rulefile::integer(required(top, "schema"));
    rules.ladder = integers(required(top, "ladder"));
    rules.ssimulacra2Floor = rulefile::number(required(top, "ssimulacra2Floor"));
    rules.butteraugliMax = rulefile::number(required(top, "butteraugliMax"));
    rules.renderDPIs = integers(required(top, "renderDPIs"));
    rules.cropPadding = rulefile::integer(required(top, "cropPadding"));
    rules.minSide = rulefile::integer(required(top, "minSide"));
    rules.maxPixels = rulefile::integer(required(top, "maxPixels"));
    rules.minAreaPoints = rulefile::number(required(top, "minAreaPoints"));
    rules.minStoredBytes = rulefile::integer(required(top, "minStoredBytes"));
    rules.maxPlacementsJudged = rulefile::integer(required(top, "maxPlacementsJudged"));
    if (const Json* lossy = rulefile::member(top, "pdfKitLossyCopy")) rules.pdfKitLossyCopy = rulefile::boolean(*lossy);
    for (const auto& [key, note] : rulefile::object(required(top, "provenance")).items())
        rules.provenance[key] = rulefile::text(note);
    return rules;
}

}  // namespace

bool Rules::isUsable() const {
    if (schema != 1 || ladder.empty() || renderDPIs.empty()) return false;
    // Rungs must rise strictly within 1 to 100, so 60, 70, 70 is refused. RungSearch relies on
    // this order, taking index 0 as lightest.
    for (size_t i = 0; i < ladder.size(); ++i)
        if (ladder[i] < 1 || ladder[i] > 100 || (i > 0 && ladder[i] <= ladder[i - 1])) return false;
    if (!(ssimulacra2Floor >= weakestSSIMULACRA2 && ssimulacra2Floor <= 100)) return false;
    if (!(butteraugliMax > 0 && butteraugliMax <= weakestButteraugli)) return false;
    if (!std::all_of(renderDPIs.begin(), renderDPIs.end(), [](int64_t dpi) { return dpi >= 36 && dpi <= 600; }))
        return false;
    if (!(minAreaPoints > 0)) return false;
    return cropPadding >= 0 && minSide >= 1 && maxPixels >= 1 && minStoredBytes >= 0 && maxPlacementsJudged >= 1;
}

std::optional<Rules> Rules::decode(std::string_view json) {
    try {
        const Json top = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
        if (top.is_discarded()) return std::nullopt;
        return decodeObject(top);
    } catch (const rulefile::Unusable&) {
        return std::nullopt;
    }
}

std::vector<std::filesystem::path> candidates(const std::filesystem::path& executable) {
    return {rulefile::resourcesFolder(executable) / fileName, executable.parent_path() / fileName};
}

std::optional<Rules> load(const std::filesystem::path& beside) {
    for (const auto& candidate : candidates(beside)) {
        const auto text = rulefile::readWhole(candidate);
        if (!text) continue;
        auto rules = Rules::decode(*text);
        if (rules && rules->isUsable()) return rules;
    }
    return std::nullopt;
}

// Once gated_, the answer lies above low_ and at or below high_. With six rungs, 5 passes, 2 fails
// and 3 passes: low_ is 2, high_ is 3, and the search ends.
std::optional<int> RungSearch::next() const {
    if (stopped_) return std::nullopt;
    if (gated_) {
        if (high_ - low_ < 2) return std::nullopt;
        return (low_ + high_) / 2;
    }
    if (low_ < cap_ - 1) return cap_ - 1;
    return std::nullopt;
}

void RungSearch::record(Verdict verdict) {
    const auto due = next();
    if (!due) return;
    const int p = *due;
    probes_.push_back(p);
    switch (verdict) {
    case Verdict::passes:
        high_ = p;
        gated_ = true;
        break;
    case Verdict::fails:
        // A fail before any pass closes the range at once: low_ becomes count_ - 1 beside high_ at
        // count_, so no lighter rung is tried and none is chosen.
        low_ = gated_ ? p : count_ - 1;
        gated_ = true;
        break;
    // Before gating this lowers cap_, so rung 5 is followed by 4; afterwards the rung counts as
    // not passing.
    case Verdict::tooLarge:
        if (gated_)
            low_ = p;
        else
            cap_ = p;
        break;
    case Verdict::stopped: stopped_ = true; break;
    }
}

// high_ still equals count_ until a rung passes. A stopped search keeps the lightest pass it had.
std::optional<int> RungSearch::chosen() const {
    if (high_ < count_) return high_;
    return std::nullopt;
}

RungSearch lightestPassing(int rungs, const std::function<Verdict(int)>& probe) {
    RungSearch search(rungs);
    while (const auto rung = search.next()) search.record(probe(*rung));
    return search;
}

}  // namespace zendry::pdfimagerules
