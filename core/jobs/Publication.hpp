#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace zendry::publication {

// Beside the original the name gets "-zendry"; elsewhere it keeps the source's base name.
enum class Naming { besideOriginal, originalName };
// Ways of placing a copy, tried in this order; the mode never goes back.
enum class PlacementMode { rename, hardLink, copy };

struct PlacementResult {
    enum class Kind { placed, nameTaken, tryMode };
    Kind kind = Kind::placed;
    PlacementMode mode = PlacementMode::rename;  // for tryMode
    bool operator==(const PlacementResult&) const = default;
};

inline constexpr int64_t nameByteLimit = 255;
inline constexpr int attemptLimit = 10'000;

// The file name for one attempt: base, marker, "-N" from the second attempt on, extension; at most 255
// bytes in NFD UTF-8, the base cut by whole user-perceived characters ("copy" when none fits).
std::string copyName(const std::string& sourceName, const std::string& artifactExtension, int attempt,
                     Naming naming);

// Places the copy under a free name in `folder` without ever replacing a file; throws ZendryError with
// one of the four save sentences. Nothing is left behind on failure.
std::filesystem::path save(const std::filesystem::path& artifact, const std::string& sourceName,
                           const std::filesystem::path& folder, Naming naming);

// One attempt; throws ZendryError.
PlacementResult placeCopy(const std::filesystem::path& temporary, const std::filesystem::path& artifact,
                          const std::filesystem::path& destination, PlacementMode mode);

const std::string& saveSentence(int error);
std::string saveSentence(const std::exception& error);

// A copy of a file into a new file created exclusively (O_EXCL|O_NOFOLLOW, mode 0644), looping over short
// writes and interruptions and synced to disk. Returns 0 or the errno of the failure; on failure the new
// file is removed.
int copyExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zendry::publication
