#pragma once

#include "core/text/Language.hpp"

#include <cstdint>
#include <string>

namespace zendry {

// The install progress of one update, from its download to its installation. The bar never moves back except
// when a new download starts.
class UpdateProgress {
public:
    enum class Phase { downloading, extracting, installing };

    // The part of the bar that the download fills; extraction fills the rest.
    static constexpr double downloadShare = 0.85;

    struct Event {
        enum class Kind { expectedLength, received, extracting, downloadStarted, installing };
        Kind kind = Kind::downloadStarted;
        uint64_t bytes = 0;    // expectedLength, received
        double fraction = 0;   // extracting: the extraction's own progress

        static Event expectedLength(uint64_t n) { return {Kind::expectedLength, n, 0}; }
        static Event received(uint64_t n) { return {Kind::received, n, 0}; }
        static Event extracting(double f) { return {Kind::extracting, 0, f}; }
        static Event downloadStarted() { return {Kind::downloadStarted, 0, 0}; }
        static Event installing() { return {Kind::installing, 0, 0}; }
    };

    void apply(const Event& event);

    Phase phase() const { return phase_; }
    double fraction() const { return fraction_; }
    bool isIndeterminate() const {
        return phase_ == Phase::installing || (phase_ == Phase::downloading && expected_ == 0);
    }

    // "Downloading update…" while downloading, else "Installing update…".
    std::string title(Language language) const;
    std::string title() const { return title(language::current()); }
    // "Installing update…", also the pill of an installing update that has no progress yet.
    static std::string installingTitle(Language language);

    bool operator==(const UpdateProgress&) const = default;

private:
    Phase phase_ = Phase::downloading;
    double fraction_ = 0;
    uint64_t expected_ = 0;
    uint64_t received_ = 0;
};

}  // namespace zendry
