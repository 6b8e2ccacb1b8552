/*
 * Feeds kept input files, from the fuzz corpus and the hostile fixtures, to the check that belongs
 * to their kind: export graphs, object tables, whole documents and wrapped streams. Three of the
 * checks report success and are asserted on; opening a document passes by returning.
 */
#include "tests/fuzz/PdfFuzzChecks.hpp"
#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// The seeds of a PDF fuzz target and every input that once broke its reader.
std::vector<fs::path> inputs(const std::string& reader) {
    std::vector<fs::path> found;
    for (const fs::path& dir : {fs::path(ZENDRY_SOURCE_DIR) / "tests/fuzz/corpus" / ("pdf_" + reader),
                               fs::path(ZENDRY_FIXTURES_DIR) / "hostile/pdf" / reader}) {
        // A missing folder is passed over, so a wrong path yields an empty list and not an error;
        // the minimum counts in the test catch that for graphs, tables and wrappers.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) found.push_back(entry.path());
    }
    return found;
}

TEST(HostilePdfInput, KeptInputsAnswer) {
    testpdf::TempFolder work;
    // The folder is prepared once, before the first proveExport, and shared by those calls.
    fuzz::prepareGraphFolder(work.path);
    const auto graphs = inputs("graph");
    const auto tables = inputs("tables");
    const auto wrappers = inputs("wrappers");
    EXPECT_GE(graphs.size(), 2u);
    EXPECT_GE(tables.size(), 2u);
    EXPECT_GE(wrappers.size(), 3u);
    for (const auto& file : graphs) EXPECT_TRUE(fuzz::proveExport(testpdf::readFile(file), work.path)) << file;
    for (const auto& file : tables) EXPECT_TRUE(fuzz::analyseTable(testpdf::readFile(file))) << file;
    // The document reader shares its seeds with the page-resolution reader's.
    for (const auto& file : inputs("document")) fuzz::openDocument(file);
    for (const auto& file : wrappers) {
        const std::string bytes = testpdf::readFile(file);
        EXPECT_TRUE(fuzz::decodeStreamBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
            << file;
    }
}

}  // namespace
}  // namespace zendry
