#pragma once
// File helpers shared by the ladder's steps, and by nothing else.

#include "platform/process/NewFile.hpp"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zendry::ladderfiles {

// The whole of a regular file; nothing when it cannot be read.
inline std::optional<std::vector<uint8_t>> readWhole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<uint8_t>> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        if (platform::readFully(fd, bytes.data(), bytes.size()) == bytes.size()) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

}  // namespace zendry::ladderfiles
