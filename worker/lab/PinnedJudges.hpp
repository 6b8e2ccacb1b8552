#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/VerifiedExecutable.hpp"

namespace zendry {

// The two visual judges of the quality lab, accepted only as the pinned builds. A judge is loaded as a
// sealed copy whose code digest is checked; the lab runs that copy (`runnablePath()`), so a file
// swapped in after the check never runs.
namespace pinnedjudges {

inline constexpr const char* butteraugliName = "butteraugli_main";
inline constexpr const char* butteraugliVariable = "ZENDRY_BUTTERAUGLI";
inline constexpr const char* ssimulacra2Name = "ssimulacra2";
inline constexpr const char* ssimulacra2Variable = "ZENDRY_SSIMULACRA2";

// The first of these that holds the pinned build: the program beside the worker, then the absolute
// path the variable names. Never throws.
std::optional<platform::VerifiedExecutable> locate(const std::string& name, const char* variable,
                                                   std::string_view pinnedDigest);
std::optional<platform::VerifiedExecutable> locateButteraugli();
std::optional<platform::VerifiedExecutable> locateSSIMULACRA2();

}  // namespace pinnedjudges
}  // namespace zendry
