#include "core/presentation/ArrivingFiles.hpp"

#include "core/files/PathName.hpp"

namespace zendry {

bool isFileURL(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    return asciiLower(std::string(url.substr(0, colon))) == "file";
}

std::vector<std::string> ArrivingFiles::fresh(const std::vector<std::string>& urls, Clock::time_point now) {
    std::vector<std::string> kept;
    for (const std::string& url : urls) {
        if (!isFileURL(url)) continue;
        // A stored time after now (the clock set back) counts as recent as well.
        if (auto seen = recent_.find(url); seen != recent_.end() && now - seen->second < window) continue;
        kept.push_back(url);
    }
    // A dropped repeat does not refresh its entry: the time kept is that of the last accepted delivery.
    for (const std::string& url : kept) recent_[url] = now;
    return kept;
}

}  // namespace zendry
