#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/jobs/Job.hpp"
#include "core/text/Language.hpp"

namespace zendry::timeleft {

// Measured runs needed before the time left is guessed at all.
inline constexpr std::size_t minimumSamples = 2;

// Seconds until the unfinished jobs are done: the mean measured time of the finished runs, times the
// unfinished jobs, shared over the lanes. None when nothing is left or too few runs were measured.
std::optional<double> files(std::span<const Job> jobs, int64_t lanes);
// "less than a minute", "about 3 min".
std::string phrase(double seconds, Language language);

}  // namespace zendry::timeleft
