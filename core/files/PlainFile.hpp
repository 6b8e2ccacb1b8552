#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// Reading a whole file, the one way every part of the system does it. It is opened without waiting, so a
// FIFO planted under its name is refused at once, not waited on forever; for a file that another process
// writes (a result, progress, rules), a link under its name is refused too.
namespace plainfile {

// Whether a link under the file's own name is refused (ELOOP) or followed.
enum class Links { refuse, follow };

// For a file of our own whose size nothing bounds.
inline constexpr int64_t noLimit = std::numeric_limits<int64_t>::max();

struct Contents {
    std::optional<std::string> text;  // the whole file, when it could be read
    int error = 0;                    // errno of the failure; ELOOP for a link, EINVAL for what is not a regular file
    bool tooLarge = false;            // it holds more than the limit
};

// Reads a regular file whole, at most `limitBytes` bytes (more gives `tooLarge` and no text).
Contents read(const std::filesystem::path& path, int64_t limitBytes, Links links = Links::refuse);
// The same as bytes; none for every failure.
std::optional<std::vector<uint8_t>> readBytes(const std::filesystem::path& path, int64_t limitBytes,
                                              Links links = Links::refuse);

}  // namespace plainfile
}  // namespace zendry
