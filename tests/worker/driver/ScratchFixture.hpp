/*
 * Gives each driver test its own scratch folder and a way to build a Compressor on it, with SetUp
 * creating the folder and TearDown deleting it.
 */
#pragma once

#include "core/jobs/Uuid.hpp"
#include "worker/driver/Compressor.hpp"
#include "tests/helpers/FileBytes.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace zendry::testing {

// A private scratch folder (0700) in the temporary folder and a Compressor whose request points into it.
class ScratchFixture : public ::testing::Test {
protected:
    // The random name keeps tests that run at the same time apart. The mode is set explicitly
    // because create_directory leaves it to the umask.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("zendry-driver-" + Uuid::random().string());
        std::filesystem::create_directory(dir_);
        ::chmod(dir_.c_str(), 0700);
    }
    // remove_all deletes symbolic links themselves, not their targets.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The source is just named, not created; a test that needs a file there writes it.
    Compressor compressor(const std::string& sourceName = "photo.jpg") const {
        WorkerRequest request = WorkerRequest::make((dir_ / sourceName).string(), dir_.string());
        return Compressor(request);
    }

    // The qualifier is needed: a bare slurp would find this member and call itself.
    static std::string slurp(const std::filesystem::path& path) { return testing::slurp(path); }
    static void spit(const std::filesystem::path& path, const std::string& bytes) { testing::spit(path, bytes); }

    std::filesystem::path dir_;
};

}  // namespace zendry::testing
