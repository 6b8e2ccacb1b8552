#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/FileDescriptor.hpp"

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

// Room for a file that must be writable at the end of a run whatever fills the disk meanwhile (the result):
// a neighbouring file of `limitBytes` allocated up front, which `commit` fills in place and renames over the
// path, so it needs no new room. A reservation never committed is removed.
class Reservation {
public:
    // The room beside `path` (the name is `path` with a leading dot and ".reserved"); none, with errno,
    // when it cannot be had.
    static std::optional<Reservation> make(const std::filesystem::path& path);
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();
    // The bytes (below the limit) as the file at the path, atomically; false, with errno, on failure, after
    // which the reservation is gone.
    bool commit(std::string_view bytes);

private:
    Reservation(platform::FileDescriptor fd, std::filesystem::path reserved, std::filesystem::path path);
    platform::FileDescriptor fd_;
    std::filesystem::path reserved_;
    std::filesystem::path path_;
};
// The reservation's name beside a file of this name.
std::string reservedName(std::string_view name);

// The sentences of a JSON coding failure, as the user's system words them.
inline constexpr std::string_view decodeFailure = "The data couldn’t be read because it isn’t in the correct format.";
inline constexpr std::string_view missingValue = "The data couldn’t be read because it is missing.";
inline constexpr std::string_view encodeFailure = "The data couldn’t be written because it isn’t in the correct format.";

}  // namespace workerfile
}  // namespace zendry
