/*
 * Runs PNGFollower on a path while writeInPieces is still filling the file, then checks its image
 * against what ImageSource decodes from the finished file. The order matters: the follower is
 * created before the file exists, writerEnded tells it that writing is over, and only then is
 * image called. Some followers get a callback for decoded rows, which records into the test's
 * locals; these are read after image has returned.
 */
#include "platform/image/PngFollower.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestImageWriters.hpp"

namespace zendry::platform {
namespace {

using namespace testimages;

// Appends bytes to a file in pieces, pausing between them, as a slow decoder writing its output would.
void writeInPieces(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, size_t pieces) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the file appears after the reader started
    FILE* out = std::fopen(file.c_str(), "wb");
    // A fatal failure here returns only from this helper; the calling test goes on.
    ASSERT_NE(out, nullptr);
    // Rounded up so that there are never more writes than pieces: 1,001 bytes in 10 pieces give
    // nine steps of 101 and a last one of 92.
    const size_t step = (bytes.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < bytes.size(); at += step) {
        std::fwrite(bytes.data() + at, 1, std::min(step, bytes.size() - at), out);
        // Without the flush stdio could hold small pieces back, and the reader would not see the
        // file grow.
        std::fflush(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fclose(out);
}

void expectSameImage(const std::optional<Bitmap>& got, const std::optional<Bitmap>& want) {
    // Two absent images count as the same. When only one is absent this returns before either is
    // dereferenced.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    EXPECT_EQ(got->width, want->width);
    EXPECT_EQ(got->height, want->height);
    EXPECT_EQ(got->components, want->components);
    EXPECT_EQ(got->bytesPerRow, want->bytesPerRow);
    EXPECT_TRUE(got->colour == want->colour);
    ASSERT_EQ(got->pixels.size(), want->pixels.size());
    EXPECT_EQ(std::memcmp(got->pixels.data(), want->pixels.data(), want->pixels.size()), 0);
}

TEST(PNGFollower, GivesTheImageOfTheFileAsItFinallyStands) {
    const int w = 301, h = 203;
    const Bitmap source = bitmapOf(w, h, 4, pattern(w, h, 4), AlphaKind::straight);
    const std::vector<uint8_t> tagged = withChunk(pngBytes(source), "cICP", {9, 16, 0, 1});
    // The same size as the first image but with other samples, three components and no cICP, so an
    // early decode of the replaced file cannot pass for the final one.
    const std::vector<uint8_t> other = pngBytes(bitmapOf(w, h, 3, pattern(w, h, 3, 7), AlphaKind::none));
    std::vector<uint8_t> cut = tagged;
    cut.resize(cut.size() / 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> written;  // what the writer writes while the follower reads
        std::optional<std::vector<uint8_t>> after;  // what the file holds in the end, when it was replaced
    };
    const Case cases[] = {
        {"written in pieces", tagged, std::nullopt},
        {"rewritten once the writer ended", tagged, other},
        {"cut short", cut, std::nullopt},
    };
    // Whoever follows the rows, even one that fails, changes nothing of the image given; a decode cut
    // short stops telling of rows before its bitmap goes.
    enum class Rows { unfollowed, followed, failing };
    for (const Case& c : cases) {
        for (const Rows rows : {Rows::unfollowed, Rows::followed, Rows::failing}) {
            SCOPED_TRACE(std::string(c.what) + ", rows " + std::to_string(static_cast<int>(rows)));
            TempDir dir;
            const std::filesystem::path file = dir / "decoded.png";
            // The callback's locals come before the follower, so they are destroyed after it and
            // stay valid until its reader has been joined.
            int last = 0;
            bool rowsWereIn = true;
            RowsRead told;
            if (rows != Rows::unfollowed)
                told = [&, rows](const Bitmap& partial, int n) {
                    // With 203 rows h / 2 is 101, so the first call telling of more than 101 rows
                    // throws and last stays at 101 or less.
                    if (rows == Rows::failing && n > h / 2) throw std::runtime_error("no room");
                    last = n;
                    rowsWereIn = rowsWereIn && std::memcmp(partial.row(n - 1), source.row(n - 1), partial.bytesPerRow) == 0;
                };
            PNGFollower follower(file, told);
            writeInPieces(file, c.written, 40);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reader has caught up
            if (c.after) writeFile(file, *c.after);
            follower.writerEnded();
            const std::optional<ImageSource> finished = ImageSource::open(file);
            ASSERT_TRUE(finished);
            const std::optional<Bitmap> want = finished->createImage();
            // Only the cut file differs in length from tagged, so this says that every case but
            // that one ends in a decodable file.
            EXPECT_EQ(want.has_value(), c.written.size() == tagged.size());
            expectSameImage(follower.image(*finished), want);
            const bool whole = !c.after && want.has_value();
            // A replaced or cut file, or a callback that threw, rules out the early decode; the
            // comparison above still demands the right image in those cases.
            EXPECT_EQ(follower.decodedWhileWritten(), whole && rows != Rows::failing);
            if (rows == Rows::followed && whole) {
                EXPECT_EQ(last, h);
            }
            if (!want) {
                EXPECT_LT(last, h);
            }
            EXPECT_TRUE(rowsWereIn);
        }
    }
}

TEST(PNGFollower, TellsTheRowsAsTheyAreDecoded) {
    const int w = 97, h = 450;
    const Bitmap image = bitmapOf(w, h, 3, pattern(w, h, 3), AlphaKind::none);
    TempDir dir;
    const std::filesystem::path file = dir / "decoded.png";
    std::vector<int> told;
    bool rowsWereIn = true;
    PNGFollower follower(file, [&](const Bitmap& partial, int rows) {
        told.push_back(rows);
        // The rows told are the image's own already.
        rowsWereIn = rowsWereIn && std::memcmp(partial.row(rows - 1), image.row(rows - 1), partial.bytesPerRow) == 0;
    });
    writeInPieces(file, pngBytes(image), 10);
    follower.writerEnded();
    const std::optional<ImageSource> finished = ImageSource::open(file);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(follower.image(*finished));
    EXPECT_TRUE(follower.decodedWhileWritten());
    ASSERT_FALSE(told.empty());
    // Counts may repeat but never go back, and the last one must reach the full height.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), h);
    EXPECT_TRUE(rowsWereIn);
}

TEST(PNGFollower, AFileThatNeverAppearsEndsTheReader) {
    TempDir dir;
    PNGFollower follower(dir / "never.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The file is still missing at this point, so a reader that waited for nothing but the file
    // would never end.
    follower.writerEnded();
    // Destroying it joins the reader, which must stop without the file.
}

}  // namespace
}  // namespace zendry::platform
