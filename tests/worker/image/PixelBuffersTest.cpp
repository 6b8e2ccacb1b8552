/*
 * Checks the binary PPM files that carry pixels to and from the command-line codecs. Staging drops
 * the alpha of RGBA pixels and writes RGB rows, and reading demands one exact header and gives
 * RGBA back with opaque alpha. Both work in chunks of rows, so the round trip uses a picture
 * larger than one chunk.
 */
#include <gtest/gtest.h>

#include "base/ZendryError.hpp"
#include "platform/image/TestImageWriters.hpp"
#include "worker/image/MappedPixels.hpp"

namespace zendry {
namespace {

using testimages::TempDir;

std::vector<uint8_t> ppm(const std::string& header, size_t pixelBytes) {
    std::vector<uint8_t> b(header.begin(), header.end());
    for (size_t i = 0; i < pixelBytes; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    return b;
}

TEST(PixelBuffers, ReadsOnlyTheExactHeaderAndEnoughPixels) {
    TempDir dir;
    // 921,600 bytes: three per pixel, no padding between rows.
    const size_t full = 640 * 480 * 3;
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool reads;
    };
    // The comment, the double space and the tab are all legal in PPM, yet refused: only the one
    // header form is read. The 480 × 640 row has just as many pixel bytes as the right size, so
    // its length cannot give it away and the header must.
    const Row rows[] = {
        {"exact", ppm("P6\n640 480\n255\n", full), true},
        {"extra bytes after the last row", ppm("P6\n640 480\n255\n", full + 100), true},
        {"comment line", ppm("P6\n# djpeg\n640 480\n255\n", full), false},
        {"maximum 65535", ppm("P6\n640 480\n65535\n", full * 2), false},
        {"two spaces", ppm("P6\n640  480\n255\n", full), false},
        {"tab", ppm("P6\n640\t480\n255\n", full), false},
        {"other size", ppm("P6\n480 640\n255\n", full), false},
        {"cut short in the last row", ppm("P6\n640 480\n255\n", full - 1), false},
        {"header only", ppm("P6\n640 4", 0), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testimages::writeFile(dir / "x.ppm", row.bytes);
        if (row.reads) {
            MappedPixels px = readPPM(dir / "x.ppm", 640, 480);
            ASSERT_EQ(px.size(), 640u * 480 * 4);
            // Byte 3 of the file lands at index 4, because each pixel before it has gained an
            // alpha byte.
            EXPECT_EQ(px.data()[4], uint8_t(3 * 7));  // the second pixel's red
            EXPECT_EQ(px.data()[7], 255);
        } else {
            try {
                readPPM(dir / "x.ppm", 640, 480);
                ADD_FAILURE() << "read";
            } catch (const ZendryError& e) {
                EXPECT_STREQ(e.what(), "Output image validation failed.");
            }
        }
    }
}

TEST(PixelBuffers, ChunksHoldAboutEightMegabytes) {
    // A chunk is 8,000,000 bytes divided by the row's three bytes per pixel, rounded down:
    // 8,000,000 / 3 = 2,666,666. A row 3,000,000 pixels wide takes 9,000,000 bytes, more than a
    // chunk, and still counts as one row; zero would never advance.
    EXPECT_EQ(ppmRowsPerChunk(1), 2'666'666);
    EXPECT_EQ(ppmRowsPerChunk(3'000'000), 1);
    EXPECT_EQ(ppmRowsPerChunk(1000), 2666);
}

TEST(PixelBuffers, StagingThenReadingGivesThePixelsBackOpaque) {
    TempDir dir;
    // 1 pixel wide and more rows than one chunk holds, so that reading and writing cross chunks.
    const int64_t w = 1, h = 2'700'000;
    MappedPixels rgba(size_t(w * h * 4));
    // Alpha gets varied values as well, so the 255 found after reading shows that it was dropped
    // and not carried along. The 2,700,000 rows split into a chunk of 2,666,666 and a rest of
    // 33,334.
    for (size_t i = 0; i < rgba.size(); ++i) rgba.data()[i] = static_cast<uint8_t>(i * 31 + 3);
    testimages::writeFile(dir / "x.ppm", std::vector<uint8_t>(100, 'z'));  // replaced, not appended to
    stagePPM(rgba.data(), rgba.size(), w, h, dir / "x.ppm");
    EXPECT_EQ(std::filesystem::file_size(dir / "x.ppm"), ppmHeader(w, h).size() + size_t(w * h * 3));
    MappedPixels back = readPPM(dir / "x.ppm", w, h);
    ASSERT_EQ(back.size(), rgba.size());
    for (size_t i = 0; i < back.size(); ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(back.data()[i], 255) << i;
        } else {
            ASSERT_EQ(back.data()[i], rgba.data()[i]) << i;
        }
    }
    // The parent directory does not exist, so the file cannot be created; the failure must surface
    // as the staging error.
    try {
        stagePPM(rgba.data(), rgba.size(), w, h, dir / "missing" / "x.ppm");
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_STREQ(e.what(), "Could not stage pixels for the encoder.");
    }
}

}  // namespace
}  // namespace zendry
