#pragma once

#include <cstdint>
#include <filesystem>

namespace zendry {

// Size in bytes of the file at a path (links followed). Anything that is not a regular file
// (a folder, a device) reports 0. Throws ZendryError with the system's sentence when the item cannot be
// read (missing, no permission).
int64_t fileSize(const std::filesystem::path& path);

}  // namespace zendry
