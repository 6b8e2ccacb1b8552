#pragma once

// Whole files as bytes, for tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zendry::testing {

// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file with the bytes.
inline void spit(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace zendry::testing
