#include "tests/fuzz/PdfGraphChecks.hpp"
#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// The seeds of the graph fuzz target and every export text that once broke the graph.
TEST(HostileGraphInput, KeptInputsAnswer) {
    testpdf::TempFolder work;
    fuzz::prepareGraphFolder(work.path());
    int count = 0;
    for (const fs::path& dir : {fs::path(ZENDRY_SOURCE_DIR) / "tests/fuzz/corpus/pdf_graph",
                               fs::path(ZENDRY_FIXTURES_DIR) / "hostile/pdf/graph"}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            ++count;
            EXPECT_TRUE(fuzz::proveExport(testpdf::readFile(entry.path()), work.path())) << entry.path();
        }
    }
    EXPECT_GE(count, 2);
}

}  // namespace
}  // namespace zendry
