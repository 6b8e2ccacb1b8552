#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

namespace zendry::diskspace {

// Below this many free bytes a volume counts as nearly full.
inline constexpr int64_t fullBelowBytes = 33'554'432;

// Free bytes of the volume holding the path for an unprivileged user; none when it cannot be asked.
std::optional<int64_t> available(const std::filesystem::path& path);
bool isNearlyFull(const std::filesystem::path& path);
bool isOutOfSpace(int error);
// Looks at the error and the errors nested in it (std::nested_exception), at most 8 in all, for a
// std::system_error or std::filesystem::filesystem_error carrying ENOSPC or EDQUOT.
bool isOutOfSpace(const std::exception& error);
bool isOutOfSpace(std::exception_ptr error);

}  // namespace zendry::diskspace

namespace zendry::pngcontainer {

// True when a PNG file ends before its IEND chunk; false for anything that is not a PNG or cannot be read.
bool isIncomplete(const std::filesystem::path& file);
bool chunkType(const unsigned char type[4], const char tag[5]);

}  // namespace zendry::pngcontainer
