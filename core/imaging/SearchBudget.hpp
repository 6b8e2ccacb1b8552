#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace zendry {

// The time account of a quality search that runs trial encodes one after another: how long the trials
// took, the seconds kept back for the work after the search, and what the next trial is assumed to need.
struct SearchBudget {
    // Seconds set aside for the work after the search; fixed by the first recorded trial, even when 0.
    std::optional<double> reserved;
    double slowest = 0;
    double last = 0;

    // Said when a copy was not published because an encoder run hit its deadline or memory ceiling.
    static constexpr std::string_view ranOutOfTime = "Original kept \u00B7 ran out of time to check a smaller copy";

    struct Candidate {
        int64_t bytes = 0;
        int quality = 0;
    };

    // Half again the slowest trial so far, plus the reserve.
    double demand() const { return slowest * 1.5 + reserved.value_or(0); }
    double encodeBound() const { return slowest; }

    // Records a finished trial; `reserve` is asked once in the budget's life, with the first duration.
    void record(double seconds, const std::function<double(double)>& reserve);

    // Fewer bytes first, then the lower encoder setting.
    static bool isSmallerCandidate(Candidate candidate, Candidate than);
    // One lossless JPEG rewrite pass: a measured duration wins, else as long as an encode.
    static double jpegtranPassSeconds(double encodeSeconds, std::optional<double> measured);

    bool operator==(const SearchBudget&) const = default;
};

}  // namespace zendry
