/*
 * Picks, from an ordered list of settings, the one giving the smallest file that still meets a
 * quality target. Rules come from a JSON file, found by load and checked by decode. The search
 * measures the first, middle and last settings, turns them into features, derives the target from
 * these by weighted sums, and then bisects the list. Measurements are kept in the outcome, so the
 * bisection and the final choice reuse them.
 */
#include "core/imaging/BalancedNext.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/files/PlainFile.hpp"

namespace zendry::balancednext {
namespace {

using Json = nlohmann::json;

// Decoding stops at the first member of the wrong shape.
struct BadShape {};

// Only a missing key is refused here; a null passes and is refused by the typed reader that takes
// it.
const Json& required(const Json& object, const char* key) {
    if (!object.is_object()) throw BadShape{};
    const auto it = object.find(key);
    if (it == object.end()) throw BadShape{};
    return *it;
}

int64_t integer(const Json& value) {
    // Tested first because is_number_integer is also true for unsigned values. Unlike the rule
    // file reader, this one refuses 3.0.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) throw BadShape{};
        return int64_t(value.get<uint64_t>());
    }
    if (!value.is_number_integer()) throw BadShape{};
    return value.get<int64_t>();
}

double number(const Json& value) {
    if (!value.is_number()) throw BadShape{};
    return value.get<double>();
}

template <typename T, typename Convert>
std::vector<T> list(const Json& value, Convert convert) {
    if (!value.is_array()) throw BadShape{};
    std::vector<T> result;
    // One bad element throws and so rejects the whole list.
    for (const Json& item : value) result.push_back(convert(item));
    return result;
}

Target decodeTarget(const Json& value) {
    return Target{number(required(value, "ssimulacra2")), number(required(value, "butteraugli"))};
}

// An optional member: absent or null leaves it out.
const Json* optional(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

Rule decodeRule(const Json& value) {
    Rule rule;
    rule.settings = list<int64_t>(required(value, "settings"), integer);
    rule.ssimulacra2Weights = list<double>(required(value, "ssimulacra2Weights"), number);
    rule.butteraugliWeights = list<double>(required(value, "butteraugliWeights"), number);
    rule.margin = number(required(value, "margin"));
    rule.factor = number(required(value, "factor"));
    rule.floor = number(required(value, "floor"));
    // The required reads above have already proved that the value is an object, which optional
    // does not check.
    if (const Json* chroma = optional(value, "chroma444Competitor"))
        rule.chroma444Competitor = Chroma444Competitor{number(required(*chroma, "maxGlobalGiveUp"))};
    if (const Json* fixed = optional(value, "fixedTarget")) rule.fixedTarget = decodeTarget(*fixed);
    return rule;
}

Json encodeTarget(const Target& target) {
    return Json{{"ssimulacra2", target.ssimulacra2}, {"butteraugli", target.butteraugli}};
}

}  // namespace

bool Target::isMetBy(const Measured& m) const {
    // A failed score must not pass: an infinite ssimulacra2 or a negative butteraugli would
    // otherwise satisfy the comparisons below.
    if (!std::isfinite(m.ssimulacra2) || !std::isfinite(m.butteraugli) || m.butteraugli < 0) return false;
    return m.ssimulacra2 >= ssimulacra2 && m.butteraugli <= butteraugli;
}

std::string Rules::encode() const {
    // Members that are not set are left out, which decode reads as absent. A NaN or infinite
    // number is dumped as null, which decode refuses.
    Json top = Json::object();
    top["schema"] = schema;
    top["provenance"] = provenance;
    Json all = Json::object();
    for (const auto& [key, rule] : rules) {
        Json r{{"settings", rule.settings},
               {"ssimulacra2Weights", rule.ssimulacra2Weights},
               {"butteraugliWeights", rule.butteraugliWeights},
               {"margin", rule.margin},
               {"factor", rule.factor},
               {"floor", rule.floor}};
        if (rule.chroma444Competitor)
            r["chroma444Competitor"] = Json{{"maxGlobalGiveUp", rule.chroma444Competitor->maxGlobalGiveUp}};
        if (rule.fixedTarget) r["fixedTarget"] = encodeTarget(*rule.fixedTarget);
        all[key] = std::move(r);
    }
    top["rules"] = std::move(all);
    return top.dump();
}

std::optional<Rules> Rules::decode(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const Json top = Json::parse(text, nullptr, false);
    if (top.is_discarded()) return std::nullopt;
    try {
        Rules rules;
        rules.schema = integer(required(top, "schema"));
        const Json& all = required(top, "rules");
        if (!all.is_object()) return std::nullopt;
        for (const auto& [key, value] : all.items()) rules.rules.emplace(key, decodeRule(value));
        const Json& provenance = required(top, "provenance");
        if (!provenance.is_object()) return std::nullopt;
        for (const auto& [key, value] : provenance.items()) {
            if (!value.is_string()) return std::nullopt;
            rules.provenance.emplace(key, value.get<std::string>());
        }
        return rules;
    } catch (const BadShape&) {
        return std::nullopt;
    }
}

std::vector<double> features(const Measured& lightest, const Measured& middle, const Measured& heaviest,
                             int64_t pixels) {
    // 250,000 bytes for 1,000,000 pixels is 2 bits per pixel. The floor of 1 avoids dividing by
    // zero.
    const double bitsPerPixel = double(middle.bytes) * 8.0 / double(std::max<int64_t>(pixels, 1));
    double spread = std::log(double(heaviest.bytes) / double(std::max<int64_t>(lightest.bytes, 1)));
    // `!(spread > floor)` also takes a NaN to the floor.
    if (!(spread > 1e-6)) spread = 1e-6;
    // The order must match the order of the weights in the rules; the leading 1.0 makes the first
    // weight a constant term. The last feature is score gained per unit of log size: 60 to 80
    // while the bytes double is 20 / 0.693, about 28.9.
    return {1.0, std::log(bitsPerPixel), middle.ssimulacra2, (heaviest.ssimulacra2 - lightest.ssimulacra2) / spread};
}

std::vector<int64_t> featureIndices(const Rule& rule) {
    const int64_t n = int64_t(rule.settings.size());
    // Five settings give 0, 2 and 4. Fewer than three would repeat an index, which search rules
    // out beforehand.
    return {0, n / 2, n - 1};
}

Target target(const Rule& rule, const std::vector<double>& features) {
    // A fixed target is used as it stands, without margin, factor or floor.
    if (rule.fixedTarget) return *rule.fixedTarget;
    const auto weighted = [&](const std::vector<double>& weights) {
        double sum = 0;
        // Weights or features beyond the shorter list are ignored.
        for (size_t i = 0; i < std::min(weights.size(), features.size()); ++i) sum += weights[i] * features[i];
        return sum;
    };
    double ssimulacra2 = weighted(rule.ssimulacra2Weights) + rule.margin;
    // Written as a negation so that a NaN also ends at the floor. A sum of 78 with margin 1.5
    // gives 79.5, which a floor of 80 raises to 80.
    if (!(ssimulacra2 >= rule.floor)) ssimulacra2 = rule.floor;
    return Target{ssimulacra2, weighted(rule.butteraugliWeights) * rule.factor};
}

Outcome search(const Rule& rule, int64_t pixels, const Qualifies& qualifies, const Measure& measure) {
    Outcome outcome;
    const int64_t n = int64_t(rule.settings.size());
    if (n < 3) return outcome;
    // The recorded measurement of an index, measuring it once; nothing stops the search.
    const auto take = [&](int64_t index) -> std::optional<Measured> {
        if (const auto it = outcome.measured.find(index); it != outcome.measured.end()) return it->second;
        auto made = measure(index);
        // A failed measurement is not recorded, so an index in the map always has a result.
        if (made) outcome.measured.emplace(index, *made);
        return made;
    };
    const auto indices = featureIndices(rule);
    for (int64_t index : indices) {
        if (!take(index)) {
            outcome.stopped = true;
            return outcome;
        }
    }
    const Target goal = target(rule, features(outcome.measured.at(indices[0]), outcome.measured.at(indices[1]),
                                              outcome.measured.at(indices[2]), pixels));
    outcome.target = goal;
    // qualifies is asked only about settings that meet the goal, and can be asked twice for one
    // index, here in the bisection and again in the final pass, so its answer must not change.
    const auto passes = [&](int64_t index, const Measured& m) { return goal.isMetBy(m) && qualifies(index); };

    // lo is the highest index taken to fail and hi the lowest taken to pass; -1 and n stand
    // outside the list, so neither end is presumed. This relies on later settings passing whenever
    // earlier ones do. With five settings the first mid is (-1 + 5) / 2 = 2, already measured.
    int64_t lo = -1;
    int64_t hi = n;
    while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        const auto m = take(mid);
        if (!m) {
            outcome.stopped = true;
            // Leaves only the loop, so a passing setting measured so far can still be chosen
            // although the outcome is marked stopped.
            break;
        }
        if (passes(mid, *m))
            hi = mid;
        else
            lo = mid;
    }
    std::optional<std::pair<int64_t, int64_t>> best;  // (bytes, index); the map walks indices upward
    // Goes over every measurement rather than taking hi, since a later setting may have produced
    // fewer bytes.
    for (const auto& [index, m] : outcome.measured) {
        if (!passes(index, m)) continue;
        // The strict comparison keeps the lower index when two sizes are equal.
        if (!best || m.bytes < best->first) best = std::pair{m.bytes, index};
    }
    if (best) outcome.chosen = best->second;
    return outcome;
}

std::vector<std::filesystem::path> candidates(const std::filesystem::path& beside,
                                              const std::optional<std::string>& environmentPath) {
    const std::filesystem::path folder = beside.parent_path();
    // Two levels above the worker (libexec/zendry/ZendryWorker) is the install prefix.
    std::vector<std::filesystem::path> result{folder.parent_path().parent_path() / "share" / "zendry" / fileName,
                                              folder / fileName};
    // Comes last, so the environment's file is used only when neither installed place has usable
    // rules.
    if (environmentPath) result.emplace_back(*environmentPath);
    return result;
}

std::optional<Rules> load(const std::filesystem::path& beside, const std::optional<std::string>& environmentPath) {
    for (const auto& candidate : candidates(beside, environmentPath)) {
        // A regular file of at most the limit, reached through links too; a FIFO or device is never read.
        const auto text = plainfile::read(candidate, largestRulesFile, plainfile::Links::follow).text;
        if (!text) continue;
        auto rules = Rules::decode(*text);
        // Text that does not decode or has another schema does not end the search; the next
        // candidate is tried.
        if (rules && rules->schema == 1) return rules;
    }
    return std::nullopt;
}

std::optional<Rules> load(const std::filesystem::path& beside) {
    const char* environment = std::getenv("ZENDRY_BALANCED_NEXT_RULES");
    return load(beside, environment ? std::optional<std::string>(environment) : std::nullopt);
}

}  // namespace zendry::balancednext
