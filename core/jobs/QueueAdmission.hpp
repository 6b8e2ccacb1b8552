#pragma once

#include "core/jobs/Job.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

namespace queueadmission {

// The most jobs the queue holds, in any state.
inline constexpr int capacity = 50;

struct Admission {
    std::vector<std::filesystem::path> accepted;
    std::optional<std::string> refusal;
    bool operator==(const Admission&) const = default;
};

// The local path of a "file:" URL (empty or "localhost" host, percent-decoded); none for anything else.
std::optional<std::filesystem::path> fileURLPath(const std::string& url);

// Which of the offered URLs enter the queue, in the order offered. Non-file URLs, files already queued or
// running and repeats are skipped silently; files beyond the limit are counted into the queue-full
// sentence. A name need not be UTF-8: Linux names are bytes, and the path is kept as it is.
Admission admit(const std::vector<std::string>& urls, const std::vector<Job>& jobs, int limit);

}  // namespace queueadmission

namespace droppedfiles {
// A drop arrives as one list of URLs (an absent entry is an item that could not be read as a URL).
// The completion is called exactly once, also for an empty drop, with the loaded URLs in drop order.
void collect(const std::vector<std::optional<std::string>>& items,
             const std::function<void(std::vector<std::string>)>& completion);
}  // namespace droppedfiles

}  // namespace zendry
