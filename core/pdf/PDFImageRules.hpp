#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// The rules of the in-place PDF image ladder, their file, and the rung search.
namespace pdfimagerules {

inline constexpr std::string_view fileName = "pdf-image-rules.json";

struct Rules {
    // The lowest SSIMULACRA2 floor and the highest Butteraugli ceiling a usable file may hold.
    static constexpr double weakestSSIMULACRA2 = 85.0;
    static constexpr double weakestButteraugli = 2.0;

    int64_t schema = 0;
    std::vector<int64_t> ladder;  // quality rungs, lightest first
    double ssimulacra2Floor = 0;
    double butteraugliMax = 0;
    std::vector<int64_t> renderDPIs;
    int64_t cropPadding = 0;
    int64_t minSide = 0;    // smallest image side the candidate scan accepts
    int64_t maxPixels = 0;  // largest width x height it accepts
    double minAreaPoints = 0;
    int64_t minStoredBytes = 0;  // images stored in fewer bytes are left out of the ladder
    int64_t maxPlacementsJudged = 0;
    std::optional<bool> pdfKitLossyCopy;
    std::map<std::string, std::string> provenance;

    bool operator==(const Rules&) const = default;

    bool isUsable() const;
    // Strict decoding: a missing member (but pdfKitLossyCopy), a wrong JSON type or a fraction in an
    // integer field gives nothing. Whole numbers written with a fraction part count as integers.
    static std::optional<Rules> decode(std::string_view json);
};

// The places tried, in order: the install layout's resources folder (share/zendry of the prefix that
// holds libexec/zendry or bin), then the program's own folder.
std::vector<std::filesystem::path> candidates(const std::filesystem::path& executable);
// The first candidate that reads, decodes and is usable; nothing when none is. Nothing is cached.
std::optional<Rules> load(const std::filesystem::path& beside);

// The outcome of probing one rung.
enum class Verdict { passes, fails, tooLarge, stopped };

// Finds the lightest rung (0 lightest, n - 1 heaviest) that passes: the heaviest allowed rung first,
// one step down per tooLarge, then bisection once a rung has passed or failed.
class RungSearch {
public:
    explicit RungSearch(int rungs) : count_(rungs), high_(rungs), cap_(rungs) {}

    int count() const { return count_; }
    bool stopped() const { return stopped_; }
    const std::vector<int>& probes() const { return probes_; }

    // The rung to probe next; nothing when the search is decided or stopped.
    std::optional<int> next() const;
    // The verdict for the rung next() names; ignored when none is due.
    void record(Verdict verdict);
    std::optional<int> chosen() const;

    bool operator==(const RungSearch&) const = default;

private:
    int count_;
    int low_ = -1;
    int high_;
    int cap_;
    bool gated_ = false;
    bool stopped_ = false;
    std::vector<int> probes_;
};

// Runs a search to its end with the probe; an error of the probe ends it and reaches the caller.
RungSearch lightestPassing(int rungs, const std::function<Verdict(int)>& probe);

}  // namespace pdfimagerules
}  // namespace zendry
