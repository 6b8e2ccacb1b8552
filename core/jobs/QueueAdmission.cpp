/*
 * Decides which offered file URLs may join the queue. Each URL is turned into a local path,
 * compared with the active jobs and the paths accepted so far, and then held against the limit. A
 * separate helper turns a drop with unreadable entries into the plain list of URLs that such a
 * check takes.
 */
#include "core/jobs/QueueAdmission.hpp"

#include "core/sentences/Refusals.hpp"

#include <algorithm>

namespace zendry {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace queueadmission {

std::optional<std::filesystem::path> fileURLPath(const std::string& url) {
    if (url.size() < 5) return std::nullopt;
    std::string scheme = url.substr(0, 5);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "file:") return std::nullopt;
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        const auto slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // The query and fragment are cut before decoding, so an escaped "%23" or "%3F" stays in the
    // path as a literal "#" or "?".
    const auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.resize(cut);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // A digit beyond the end counts as invalid, so a truncated escape such as "%4" refuses
            // the whole URL.
            const int hi = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
            const int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            const char c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return std::nullopt;  // a NUL would cut the path short
            path.push_back(c);
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return std::filesystem::path(path);
}

Admission admit(const std::vector<std::string>& urls, const std::vector<Job>& jobs, int limit) {
    Admission out;
    if (urls.empty()) return out;
    int64_t notAdded = 0;
    for (const std::string& url : urls) {
        auto path = fileURLPath(url);
        if (!path) continue;
        // A job in any other state does not block its source, so the same file can be offered
        // again.
        const bool queued = std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) {
            return j.source == *path && (j.state == JobState::queued || j.state == JobState::running);
        });
        if (queued) continue;
        if (std::find(out.accepted.begin(), out.accepted.end(), *path) != out.accepted.end()) continue;
        // All jobs count here, whatever their state. With 49 jobs, a limit of 50 and three new
        // files, one is accepted and notAdded becomes 2.
        if (static_cast<int64_t>(jobs.size()) + static_cast<int64_t>(out.accepted.size()) >= limit) {
            ++notAdded;
            continue;
        }
        out.accepted.push_back(*path);
    }
    if (notAdded > 0) out.refusal = refusals::queueFull(notAdded);
    return out;
}

}  // namespace queueadmission

namespace droppedfiles {

void collect(const std::vector<std::optional<std::string>>& items,
             const std::function<void(std::vector<std::string>)>& completion) {
    std::vector<std::string> loaded;
    for (const auto& item : items)
        if (item) loaded.push_back(*item);
    completion(std::move(loaded));
}

}  // namespace droppedfiles
}  // namespace zendry
