#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry::balancednext {

// Size and the two judges' scores of one trial encode.
struct Measured {
    int64_t bytes = 0;
    double butteraugli = 0;  // lower is better
    double ssimulacra2 = 0;  // higher is better

    bool operator==(const Measured&) const = default;
};

struct Target {
    double ssimulacra2 = 0;
    double butteraugli = 0;

    // Both scores finite, Butteraugli not negative (−0 counts as not negative), and both within the target.
    bool isMetBy(const Measured& measured) const;
    bool operator==(const Target&) const = default;
};

struct Chroma444Competitor {
    double maxGlobalGiveUp = 0;
    bool operator==(const Chroma444Competitor&) const = default;
};

struct Rule {
    std::vector<int64_t> settings;  // lightest first; the search uses only their count
    std::vector<double> ssimulacra2Weights;
    std::vector<double> butteraugliWeights;
    double margin = 0;
    double factor = 0;
    double floor = 0;
    std::optional<Chroma444Competitor> chroma444Competitor;
    std::optional<Target> fixedTarget;

    bool operator==(const Rule&) const = default;
};

struct Rules {
    int64_t schema = 1;
    std::map<std::string, Rule> rules;
    std::map<std::string, std::string> provenance;

    bool operator==(const Rules&) const = default;

    // The rules file's JSON; decoding checks every member's type and gives nothing for a bad file.
    std::string encode() const;
    static std::optional<Rules> decode(std::string_view text);
};

struct Outcome {
    std::optional<int64_t> chosen;  // index into the rule's settings
    std::optional<Target> target;
    std::map<int64_t, Measured> measured;
    bool stopped = false;

    bool operator==(const Outcome&) const = default;
};

inline constexpr std::string_view fileName = "balanced-next-rules.json";
// The code digest (executableCodeDigest) of the pinned ssimulacra2 build that the setup installs.
inline constexpr std::string_view ssimulacra2CodeSHA256 = "507888562d6f18fb0ea173df214ecb4e1101965f00d038b360166a1bf04b2774";
// Larger candidates are passed over unread.
inline constexpr int64_t largestRulesFile = 1 << 20;

// 1, log of the middle setting's bits per pixel, its SSIMULACRA2, and the score gained per unit of log size.
std::vector<double> features(const Measured& lightest, const Measured& middle, const Measured& heaviest,
                             int64_t pixels);
// [0, n / 2, n − 1] for n settings.
std::vector<int64_t> featureIndices(const Rule& rule);
Target target(const Rule& rule, const std::vector<double>& features);

using Qualifies = std::function<bool(int64_t index)>;
// Encodes and judges one setting index; nothing stops the search.
using Measure = std::function<std::optional<Measured>(int64_t index)>;

// Measures the lightest, middle and heaviest settings, derives the image's target, bisects for the
// lightest setting that meets it and chooses the smallest passing measurement.
Outcome search(const Rule& rule, int64_t pixels, const Qualifies& qualifies, const Measure& measure);

// Candidate files in order: the install layout's share/zendry, beside the program, then `environmentPath`.
std::vector<std::filesystem::path> candidates(const std::filesystem::path& beside,
                                              const std::optional<std::string>& environmentPath);
// The first candidate that is a regular file of at most 1 MiB and decodes with schema 1.
std::optional<Rules> load(const std::filesystem::path& beside, const std::optional<std::string>& environmentPath);
// As above, with ZENDRY_BALANCED_NEXT_RULES.
std::optional<Rules> load(const std::filesystem::path& beside);

}  // namespace zendry::balancednext
