#pragma once

// For the fuzz targets whose readers take a path: one file of this process, rewritten with every input.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zendry::fuzz {

// `stem`, the process id and `extension` as a name in /dev/shm where there is one (the inputs then never
// reach a disk), else in the temporary folder.
inline std::filesystem::path processScratchPath(const std::string& stem, const std::string& extension = "") {
    const std::filesystem::path shm("/dev/shm");
    const auto dir = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    return dir / (stem + std::to_string(::getpid()) + extension);
}

// Replaces the file with the input's bytes; false when it cannot be opened.
inline bool writeInput(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
    return true;
}

}  // namespace zendry::fuzz
