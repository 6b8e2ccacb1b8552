#pragma once

#include "platform/process/VerifiedExecutable.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zendry {

// The one x264 build the video route accepts: the statically linked build that the project's tool setup
// installs, recognised by its code digest.
namespace x264pin {

// What the pinned build prints first for --version.
inline constexpr std::string_view versionLine = "x264 0.164.3108 31e19f9";
// Its pinning digest (codeDigest below) of the installed executable.
inline constexpr std::string_view codeSHA256 = "0b7eb4fa510b91242c2c074e6eaf0f2248823f64eeeca598e02f5d8562c8cf67";

// The pinning digest of an executable's bytes. A Mach-O file has its LC_UUID identifiers cleared before
// its code digest is taken; an ELF file is digested with its build-id notes cleared. Nothing for
// anything else or a malformed file.
std::optional<std::string> codeDigest(std::span<const uint8_t> bytes);

// The file as a sealed copy, ready to run, when it is executable by the current user and is the pinned
// build; nothing otherwise. Run `runnablePath()` of the answer, never the path itself, so that the build
// that runs is the one that was checked.
std::optional<platform::VerifiedExecutable> verified(const std::filesystem::path& file);

// True only when the file is executable by the current user and is the pinned build.
bool isPinned(const std::filesystem::path& file);

}  // namespace x264pin
}  // namespace zendry
