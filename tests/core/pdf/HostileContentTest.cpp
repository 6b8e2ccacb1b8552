#include "tests/fuzz/ContentFuzzChecks.hpp"
#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// The seeds of the content fuzz target and every content that once broke the walk.
TEST(HostileContent, KeptInputsAnswer) {
    size_t count = 0;
    for (const fs::path& dir : {fs::path(ZENDRY_SOURCE_DIR) / "tests/fuzz/corpus/pdf_content",
                               fs::path(ZENDRY_FIXTURES_DIR) / "hostile/pdf/content"}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string bytes = testpdf::readFile(entry.path());
            EXPECT_TRUE(fuzz::walkContent({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) << entry.path();
            ++count;
        }
    }
    EXPECT_GE(count, 3u);
}

}  // namespace
}  // namespace zendry
