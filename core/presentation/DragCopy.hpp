#pragma once

#include "core/jobs/Job.hpp"

#include <filesystem>
#include <string>

namespace zendry::dragcopy {

// root/drag: where the copies handed to drags live.
std::filesystem::path folder(const std::filesystem::path& root);

// The drag copy of a job's copy under the name Save would give it beside the original. There is at most
// one per job (root/drag/<job>/), reused while it still holds the same copy, so repeated drags take no
// more scratch space; it is a hard link to the artifact where the file system allows (no bytes are
// copied, nothing blocks), else an exclusive byte copy. Throws ZendryError.
std::filesystem::path make(const Candidate& candidate, const std::string& sourceName,
                           const std::filesystem::path& root, const Uuid& job);

// Removes the job's drag copy (when the job is saved, removed or cleared); failures are ignored.
void remove(const std::filesystem::path& root, const Uuid& job);

// Whether a path lies inside the drag folder of a root (links resolved); the folder itself does not count.
bool isDragCopy(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace zendry::dragcopy
