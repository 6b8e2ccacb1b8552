#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zendry {

// Size in bytes of the file at a path (links followed). Anything that is not a regular file
// (a folder, a device) reports 0. Throws ZendryError with the system's sentence when the item cannot be
// read (missing, no permission).
int64_t fileSize(const std::filesystem::path& path);

// The system's sentence for a file that could not be opened or read, from the errno of the failure.
std::string fileErrorSentence(const std::filesystem::path& path, int error);

}  // namespace zendry
