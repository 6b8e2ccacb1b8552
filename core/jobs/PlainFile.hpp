#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zendry {

// Reading a file that another process writes (a result, progress, rules): it is opened without following a
// link and without waiting, so a link or a FIFO planted under its name is refused at once, not read or
// waited on forever.
namespace plainfile {

struct Contents {
    std::optional<std::string> text;  // the whole file, when it could be read
    int error = 0;                    // errno of the failure; ELOOP for a link, EINVAL for what is not a regular file
    bool tooLarge = false;            // it holds more than the limit
};

// Reads a regular file whole, at most `limitBytes` bytes (more gives `tooLarge` and no text).
Contents read(const std::filesystem::path& path, int64_t limitBytes);

}  // namespace plainfile
}  // namespace zendry
