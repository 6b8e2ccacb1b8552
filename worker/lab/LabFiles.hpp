#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zendry::labfiles {

// Copies a file as the run's private source copy is made: the source opened once, without following a
// link or blocking (a FIFO is refused, never waited on), into a new file (exclusive, not through a link,
// mode 0600). Fails with the system's error, also when the destination exists.
void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to);

// The file's contents; throws the system's error when it cannot be read.
std::string readText(const std::filesystem::path& file);
bool isUTF8(std::string_view text);

// SHA-256 of the file's contents as 64 lower-case hexadecimal digits; throws the system's error.
std::string fileSHA256Hex(const std::filesystem::path& file);

// A finite number written with a point, read in full; nothing otherwise.
std::optional<double> finiteNumber(std::string_view text);
// Butteraugli's report: its first non-empty line, spaces and tabs trimmed.
std::optional<double> butteraugliNumber(std::string_view report);
// SSIMULACRA2's report: the whole text, white space and line ends trimmed.
std::optional<double> ssimulacra2Number(std::string_view report);

}  // namespace zendry::labfiles
