#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/imaging/ModernQualitySearch.hpp"
#include "core/imaging/SSIM.hpp"
#include "core/imaging/SearchBudget.hpp"

namespace zendry {

// One trial encode at one quality.
struct Probe {
    int64_t quality = 0;
    std::optional<std::vector<ssim::Score>> score;
    int64_t bytes = 0;
    std::optional<std::filesystem::path> file;

    bool operator==(const Probe&) const = default;
};

// The cheapest passing trial encode over a range of qualities, found by a bisection that never
// encodes a quality twice and starts no trial the remaining time cannot hold. Afterwards at most the
// chosen trial's file is left on disk. One caller drives an object; it is not shared between threads.
class ProbeSearch {
public:
    using Meets = std::function<bool(const std::optional<std::vector<ssim::Score>>&)>;
    using Fits = std::function<bool(double seconds)>;
    using Reserve = std::function<double(double firstSeconds)>;
    using Encode = std::function<Probe(int64_t quality)>;

    struct Result {
        std::optional<Probe> chosen;
        double slowest = 0;
    };

    ProbeSearch(Meets meets, Fits fits, Reserve reserve, Encode encode);

    // What `encode` throws passes on, after every trial file is deleted.
    Result search(QualityRange range, std::optional<int64_t> startingAt = std::nullopt);
    // Deletes every trial file but `except`; failures are ignored.
    void removeFiles(const std::optional<std::filesystem::path>& except) const;

    const std::map<int64_t, Probe>& byQuality() const { return byQuality_; }
    const SearchBudget& budget() const { return budget_; }
    const std::vector<int64_t>& encoded() const { return encoded_; }
    bool stopped() const { return stopped_; }

private:
    void trial(int64_t quality);
    void bisect(int64_t lo, int64_t hi);
    bool passes(int64_t quality) const;
    Result choose() const;

    std::map<int64_t, Probe> byQuality_;
    SearchBudget budget_;
    std::vector<int64_t> encoded_;
    bool stopped_ = false;
    Meets meets_;
    Fits fits_;
    Reserve reserve_;
    Encode encode_;
};

}  // namespace zendry
