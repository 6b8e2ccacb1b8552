/*
 * Estimates the time left for a queue from the runs measured so far and puts it into words.
 */
#include "core/presentation/TimeLeft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/presentation/RowPresentation.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Presented.hpp"

namespace zendry::timeleft {

std::optional<double> files(std::span<const Job> jobs, int64_t lanes) {
    int64_t unfinished = 0;
    double sum = 0;
    std::size_t samples = 0;
    for (const Job& job : jobs) {
        if (jobstate::isUnfinishedWork(job.state)) ++unfinished;
        if (job.balancedSeconds) {
            sum += *job.balancedSeconds;
            ++samples;
        }
    }
    if (unfinished == 0 || samples < minimumSamples) return std::nullopt;
    // No more lanes can be busy than jobs are left. Samples of 10 s and 20 s with 4 unfinished
    // jobs give 15 * 4 / 2 = 30 s on 2 lanes, and 15 s on 8.
    const int64_t sharing = lanes < 1 ? 1 : std::min(unfinished, lanes);
    return sum / static_cast<double>(samples) * static_cast<double>(unfinished) / static_cast<double>(sharing);
}

std::string phrase(double seconds, Language language) {
    // NaN fails every comparison, so it needs its own test to stay away from the cast below.
    if (std::isnan(seconds) || seconds < 60) return catalogue::text(Presented::timeLess, language);
    // std::round takes halves away from zero: 90 s read "about 2 min".
    const double minutes = std::round(seconds / 60.0);
    // Casting a double outside the int64_t range is undefined, so huge values and infinity are
    // capped first.
    const int64_t whole = minutes >= 9.0e18 ? int64_t{9'000'000'000'000'000'000} : static_cast<int64_t>(minutes);
    return catalogue::text(Presented::timeAbout, {whole}, language);
}

}  // namespace zendry::timeleft
