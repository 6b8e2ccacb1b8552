#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zendry {

// Name rules and fixed constants of video copies.
namespace videoshare {

// Lower case, without the dot.
const std::set<std::string>& extensions();
const std::set<std::string>& audioExtensions();

// The largest video source accepted (8 GiB); a file of exactly this size passes.
inline constexpr int64_t sourceLimitBytes = 8'589'934'592;
// The worker's one-line progress file, directly inside the work item's scratch folder.
inline constexpr std::string_view progressFileName = "progress";
// Slack, in seconds, when a frame's time is mapped onto the output's constant-rate slots.
inline constexpr double frameTimeTolerance = 0.001;

// True when the name (a file name or a path) has an extension, in any letter case, that is one of
// the sets; no name, no extension or "clip.mp4.part" is false.
bool isVideoName(const std::optional<std::string>& name);
bool isAudioName(const std::optional<std::string>& name);

}  // namespace videoshare
}  // namespace zendry
