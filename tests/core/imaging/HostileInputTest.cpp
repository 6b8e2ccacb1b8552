/*
 * Replays stored inputs through the same check functions the fuzz targets have in FuzzChecks.hpp,
 * so that an input that once broke a reader is run with the ordinary tests. Each reader has a
 * directory name under two roots; its files are gathered first and then handed over one at a time,
 * as bytes or as a path.
 */
#include "tests/fuzz/FuzzChecks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// The seed inputs of the fuzz targets and every input that once broke a reader.
std::vector<fs::path> inputs(const std::string& reader) {
    std::vector<fs::path> found;
    for (const fs::path& dir : {fs::path(ZENDRY_SOURCE_DIR) / "tests/fuzz/corpus" / reader,
                               fs::path(ZENDRY_FIXTURES_DIR) / "hostile" / reader}) {
        // A missing directory is skipped, as a reader may have inputs under just one root.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) found.push_back(entry.path());
    }
    return found;
}

std::vector<uint8_t> contents(const fs::path& file) {
    // Binary mode keeps the bytes unchanged on every platform. A file that can't be opened gives
    // an empty vector, not an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(HostileInput, KeptInputsReadSafely) {
    const auto heif = inputs("heif");
    const auto mpf = inputs("mpf");
    const auto truncation = inputs("truncation");
    const auto pdf = inputs("pdf");
    // Without these checks a wrong path would leave the loops with nothing to run and the test
    // would pass.
    EXPECT_FALSE(heif.empty());
    EXPECT_FALSE(pdf.empty());
    EXPECT_FALSE(mpf.empty());
    EXPECT_FALSE(truncation.empty());
    for (const auto& file : heif) fuzz::readHEIF(contents(file));
    for (const auto& file : mpf) EXPECT_TRUE(fuzz::splitAndJoin(contents(file))) << file;
    for (const auto& file : truncation) fuzz::judgeTruncation(file);
    for (const auto& file : pdf) EXPECT_TRUE(fuzz::measurePdf(file)) << file;
}

}  // namespace zendry
