#include "tests/fuzz/VideoFuzzChecks.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// The fuzz targets' seeds and every input that once broke a video reader: each gives an answer or a
// sentence.
TEST(HostileVideo, KeptInputsReadSafely) {
    size_t seen = 0;
    for (const fs::path& dir : {fs::path(ZENDRY_SOURCE_DIR) / "tests/fuzz/corpus/mp4_boxes",
                               fs::path(ZENDRY_SOURCE_DIR) / "tests/fuzz/corpus/media_source",
                               fs::path(ZENDRY_FIXTURES_DIR) / "hostile/video"}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            fuzz::readMp4Boxes(bytes);
            fuzz::readMediaSource(entry.path());
            ++seen;
        }
    }
    EXPECT_GE(seen, 4u);
}

}  // namespace
}  // namespace zendry
