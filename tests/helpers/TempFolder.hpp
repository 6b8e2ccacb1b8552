#pragma once

// A private temporary folder for a test, removed with everything in it. Header-only: the tests of
// every folder share it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zendry::testsupport {

// Made by mkdtemp (so 0700) in the temporary folder, or in `within`: originals that are to be saved
// beside lie elsewhere, since the system empties temporary folders on its own.
struct TempFolder {
    std::filesystem::path path;

    explicit TempFolder(const std::filesystem::path& within = std::filesystem::temp_directory_path()) {
        std::string pattern = (within / "zendry-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + within.string());
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }

    // Writes the bytes at the relative name (its folders made as needed); the file's path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

}  // namespace zendry::testsupport
