#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// The request and result files that pass between the application and the worker.
namespace workerfile {

inline constexpr int64_t protocolVersion = 1;
// A request or result file of this size or more is never read.
inline constexpr int64_t limitBytes = 16'384;
inline constexpr std::string_view requestFileName = "request.json";
inline constexpr std::string_view resultFileName = "result.json";

// Measures the file with fileSize (its error passes on) and reads it whole when it is below the
// limit; std::nullopt when it is at or over the limit, also when it grew past it since it was measured.
// A read failure throws ZendryError.
std::optional<std::string> read(const std::filesystem::path& path);

// Replaces the file's contents in place.
void writePlain(const std::filesystem::path& path, std::string_view bytes);
// Writes a neighbouring temporary file and renames it over the path, so a reader sees either the
// old file (or none) or the complete new one.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

// The sentences of a JSON coding failure, as the user's system words them.
inline constexpr std::string_view decodeFailure = "The data couldn’t be read because it isn’t in the correct format.";
inline constexpr std::string_view missingValue = "The data couldn’t be read because it is missing.";
inline constexpr std::string_view encodeFailure = "The data couldn’t be written because it isn’t in the correct format.";

}  // namespace workerfile
}  // namespace zendry
