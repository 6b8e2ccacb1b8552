/*
 * Checks when legacyraster::isIncomplete calls an old-format image cut off: GIF by how it ends,
 * BMP by its declared size and its rows, TIFF not at all. The tests load a tiny fixture, cut or
 * patch its bytes in memory and hand them to incomplete(), which writes them to a new file in a
 * private folder and returns the verdict. The folder is made before a test and removed after it,
 * so no test sees another's files.
 */
#include "core/imaging/LegacyRaster.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) {
    std::ifstream in(fs::path(ZENDRY_FIXTURES_DIR) / "legacy" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Truncation : public ::testing::Test {
protected:
    fs::path folder;
    int counter = 0;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zendry-truncation-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(folder); }
    bool incomplete(const std::string& bytes, LegacyRaster kind) {
        // The counter gives a new name per call, so one case never reads bytes left by another.
        const fs::path file = folder / ("f" + std::to_string(counter++));
        // The temporary stream closes at the end of this statement, which flushes the bytes before
        // the check opens the file.
        std::ofstream(file, std::ios::binary) << bytes;
        return legacyraster::isIncomplete(file, kind);
    }
};

// Writes the value in little-endian order, as BMP stores it: 79 at offset 2 becomes 4F 00 00 00.
// The string is taken by value, so the caller's fixture stays intact and calls can be nested.
std::string withU32(std::string bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}
std::string withU16(std::string bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value);
    bytes[offset + 1] = static_cast<char>(value >> 8);
    return bytes;
}

TEST_F(Truncation, GifMustEndInItsTrailer) {
    const std::string gif = fixture("tiny.gif");
    ASSERT_EQ(gif.back(), '\x3b');
    struct Case {
        const char* what;
        std::string bytes;
        bool incomplete;
    };
    // Zero padding after the trailer is accepted at lengths that span several read blocks, but
    // zeros alone, or zeros after cut image data, are not. The lone trailer shows that the start
    // of the file has no say.
    const Case cases[] = {
        {"whole", gif, false},
        {"empty", "", true},
        {"trailer then 1,000 zero bytes", gif + std::string(1000, '\0'), false},
        {"trailer then 70,000 zero bytes", gif + std::string(70'000, '\0'), false},
        {"only zero bytes", std::string(100, '\0'), true},
        {"only zero bytes over several blocks", std::string(140'000, '\0'), true},
        {"cut before the trailer", gif.substr(0, gif.size() - 1), true},
        {"cut in the image data", gif.substr(0, gif.size() - 3), true},
        {"cut in the image data, zero padded", gif.substr(0, gif.size() - 3) + std::string(10, '\0'), true},
        {"a lone trailer", "\x3b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(incomplete(c.bytes, LegacyRaster::gif), c.incomplete) << c.what;
}

TEST_F(Truncation, TiffIsNeverJudged) {
    const std::string tiff = fixture("tiny.tif");
    // Makes sure the half kept below is a real cut of a file with content.
    ASSERT_GT(tiff.size(), 100u);
    EXPECT_FALSE(incomplete(tiff.substr(0, tiff.size() / 2), LegacyRaster::tiff));
    EXPECT_FALSE(incomplete("", LegacyRaster::tiff));
}

TEST_F(Truncation, BmpMustHoldItsDeclaredSizeAndItsRows) {
    // 24 bits, width 3, height -2 (top-down), pixels at 54: 54 + 12 x 2 = 78 bytes.
    const std::string bmp = fixture("tiny.bmp");
    ASSERT_EQ(bmp.size(), 78u);
    // A declared size of 0 takes that test out of play, so only the row calculation can find a
    // file short. Three pixels of 24 bits take 9 bytes, padded to 12 per row.
    const std::string undeclared = withU32(bmp, 2, 0);
    struct Case {
        const char* what;
        std::string bytes;
        bool incomplete;
    };
    // The cuts to 60 bytes are well short of the 78 needed, so a false verdict there means the
    // rows were not judged for that header. Bit fields are still judged, and an old core header is
    // still held to its declared size.
    const Case cases[] = {
        {"whole", bmp, false},
        {"one byte short of its declared size", bmp.substr(0, 77), true},
        {"declared size above its length", withU32(bmp, 2, 79), true},
        {"rows one byte short", undeclared.substr(0, 77), true},
        {"rows complete", undeclared, false},
        {"29 bytes", bmp.substr(0, 29), false},
        {"not starting with BM", "BN" + bmp.substr(2, 38), false},
        {"run-length compression", withU32(undeclared, 30, 1).substr(0, 60), false},
        {"bit fields compression", withU32(undeclared, 30, 3).substr(0, 60), true},
        {"old core header", withU32(undeclared, 14, 12).substr(0, 60), false},
        {"old core header short of its declared size", withU32(bmp, 14, 12).substr(0, 60), true},
        {"no width", withU32(undeclared, 18, 0).substr(0, 60), false},
        {"negative width", withU32(undeclared, 18, 0xFFFFFFFF).substr(0, 60), false},
        {"no height", withU32(undeclared, 22, 0).substr(0, 60), false},
        {"no bits per pixel", withU16(undeclared, 28, 0).substr(0, 60), false},
        {"header of 40 bytes cut at 50", undeclared.substr(0, 50), false},
        {"bottom-up rows short", withU32(undeclared, 22, 2).substr(0, 77), true},
    };
    for (const auto& c : cases) EXPECT_EQ(incomplete(c.bytes, LegacyRaster::bmp), c.incomplete) << c.what;
}

TEST_F(Truncation, AbsurdBmpHeadersNeitherOverflowNorPass) {
    // The rows would need about 2^75 bytes, more than 64 bits can count, and a height of -2^31 has
    // no positive 32-bit counterpart. The verdict must still be incomplete.
    const std::string undeclared = withU32(fixture("tiny.bmp"), 2, 0);
    std::string huge = withU32(undeclared, 18, 0x7FFFFFFF);  // width
    huge = withU32(huge, 22, 0x80000000);                   // height -2^31
    huge = withU16(huge, 28, 0xFFFF);                       // bits per pixel
    huge = withU32(huge, 10, 0xFFFFFFFF);                   // pixel offset
    EXPECT_TRUE(incomplete(huge, LegacyRaster::bmp));
    // With only the pixel offset raised, a 32-bit sum would wrap: 4294967295 + 24 gives 23, which
    // a 78-byte file would seem to satisfy.
    EXPECT_TRUE(incomplete(withU32(undeclared, 10, 0xFFFFFFFF), LegacyRaster::bmp));
}

TEST_F(Truncation, UnreadableFilesAreNotJudged) {
    for (LegacyRaster kind : legacyraster::allCases) {
        EXPECT_FALSE(legacyraster::isIncomplete(folder / "missing", kind));
        const fs::path pipe = folder / "pipe";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        EXPECT_FALSE(legacyraster::isIncomplete(pipe, kind));  // and does not wait for a writer
        // The pipe has to go before the next kind, or mkfifo would fail on the existing name.
        fs::remove(pipe);
    }
}

}  // namespace
}  // namespace zendry
