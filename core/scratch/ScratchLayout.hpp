#pragma once

#include "core/jobs/Job.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zendry::scratchlayout {

inline constexpr const char* rootPrefix = "Zendry-";
// The files that outlive a run, besides the artifact; the room held for the result lasts until it is written.
inline constexpr std::array<const char*, 6> kept{"request.json", "result.json", ".result.json.reserved",
                                                 "worker.log",   "before.png",  "after.png"};

// The scratch folder of a work item: the job's UUID, plus "." and the alternative's raw value.
std::filesystem::path directory(const std::filesystem::path& root, const WorkItem& item);
// A new root name in `folder` ("Zendry-" + upper-case UUID); nothing is created.
std::filesystem::path newRoot(const std::filesystem::path& folder);
// Bytes held by every work-item folder under a root, sub-folders included; a file with several names
// (hard links) counts once.
int64_t heldBytes(const std::filesystem::path& root);
// Bytes of the regular files anywhere under a folder; links are never followed, a file with several names
// counts once, unreadable entries count 0.
int64_t treeBytes(const std::filesystem::path& folder);
// Leaves only the kept files and the artifact in a work-item folder.
void removeIntermediates(const std::filesystem::path& folder, const std::string& artifact);
// The same in a folder already open (the descriptor stays open and is not moved).
void removeIntermediates(int folderDescriptor, const std::string& artifact);

}  // namespace zendry::scratchlayout
