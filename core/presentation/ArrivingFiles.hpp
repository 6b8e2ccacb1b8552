#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zendry {

// True for a URL whose scheme is "file" (schemes compare without letter case).
bool isFileURL(std::string_view url);

// Drops a file that the system delivers again less than two seconds after it was accepted, and anything that
// is not a file URL. URLs are compared as whole texts.
class ArrivingFiles {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::duration<double> window{2.0};

    // The URLs of this delivery that are new, in their order. Only earlier deliveries count: the same file twice
    // within one delivery comes out twice.
    std::vector<std::string> fresh(const std::vector<std::string>& urls, Clock::time_point now);

private:
    // Never pruned: one entry per distinct file accepted while the filter lives.
    std::unordered_map<std::string, Clock::time_point> recent_;
};

}  // namespace zendry
