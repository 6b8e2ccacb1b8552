/*
 * Builds MP4 files byte by byte in memory and checks what the mp4boxes functions make of them:
 * whether the movie box comes before the media data, and which edits, time scales, sample entries
 * and sample tables a track carries. Small helpers nest strings into boxes, so a size field
 * follows from the payload put below it. The fixture writes the bytes to a temporary file for the
 * calls that take a path, while the span calls read the same string directly, and both ways must
 * give equal results.
 */
#include "core/jobs/Uuid.hpp"
#include "platform/media/Mp4Boxes.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace zendry {
namespace {

namespace mp4boxes = platform::mp4boxes;

// MP4 integers are big-endian, so the highest byte goes first: 600 becomes 00 00 02 58.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
// The size field counts its own 8-byte header too, so 16 payload bytes give a size of 24. The type
// must be four characters long for that sum to hold.
std::string box(const std::string& type, const std::string& payload) {
    return be32(uint32_t(8 + payload.size())) + type + payload;
}
// A version byte and three zero flag bytes precede the fields, which therefore start 12 bytes into
// the box.
std::string fullBox(const std::string& type, int version, const std::string& payload) {
    return box(type, std::string(1, char(version)) + std::string(3, '\0') + payload);
}

class Mp4BoxesTest : public ::testing::Test {
protected:
    // The random part of the name keeps test processes that run at the same time out of each
    // other's file.
    void SetUp() override { file_ = std::filesystem::temp_directory_path() / ("zendry-boxes-" + Uuid::random().string()); }
    void TearDown() override { std::filesystem::remove(file_); }
    // Each call replaces the bytes of the one before. The stream is a temporary that closes at the
    // end of its statement, so the file is complete when the path is returned.
    const std::filesystem::path& write(const std::string& bytes) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
        return file_;
    }
    std::filesystem::path file_;
};

TEST_F(Mp4BoxesTest, TheMovieBoxMustComeBeforeTheMediaData) {
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    const std::string ftyp = box("ftyp", std::string("isom\0\0\0\0", 8));
    const std::string moov = box("moov", std::string(16, '\0'));
    const std::string mdat = box("mdat", std::string(32, 'x'));
    struct Row {
        const char* name;
        std::string bytes;
        bool first;
    };
    // A size field of 1 means that a 64-bit size follows the type: 4 + 4 + 8 + 8 bytes make the 24
    // given there. A size of 0 means the box runs to the end of the file, so the moov after it is
    // payload and does not count.
    const std::vector<Row> rows{
        {"ftyp moov mdat", ftyp + moov + mdat, true},
        {"ftyp mdat moov", ftyp + mdat + moov, false},
        {"a 64-bit free box first", be32(1) + "free" + be64(24) + std::string(8, '\0') + moov + mdat, true},
        {"a box of size 0", ftyp + be32(0) + "free" + moov, false},
        {"a box running off the end", ftyp + be32(4000) + "free", false},
        {"fewer than 8 bytes", std::string("\0\0\0", 3), false},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mp4boxes::movieBoxPrecedesData(write(row.bytes)), row.first);
    }
    EXPECT_FALSE(mp4boxes::movieBoxPrecedesData(file_.string() + "-missing"));
}

TEST_F(Mp4BoxesTest, EditListsTimeScalesAndSampleEntriesAreRead) {
    // In version 0 of mvhd, tkhd and mdhd two 32-bit times come first, so the third number is the
    // one under test: a time scale here and in mdhd, the track id in tkhd.
    const std::string mvhd = fullBox("mvhd", 0, be32(0) + be32(0) + be32(600) + std::string(80, '\0'));
    // Version 1 entries: 600 ticks of movie time playing media from 0 at a quarter of normal speed, then
    // an empty edit.
    const std::string elst = fullBox("elst", 1,
                                     be32(2) + be64(600) + be64(0) + be32(0x00004000) + be64(300) +
                                         be64(0xFFFFFFFFFFFFFFFFull) + be32(0x00010000));
    const std::string tkhd = fullBox("tkhd", 0, be32(0) + be32(0) + be32(7) + std::string(68, '\0'));
    const std::string mdhd = fullBox("mdhd", 0, be32(0) + be32(0) + be32(30000) + std::string(8, '\0'));
    const std::string hdlr = fullBox("hdlr", 0, be32(0) + "vide" + std::string(12, '\0'));
    // After the entry count each sample entry is laid out like a box, and its type is the name
    // expected in sampleEntries.
    const std::string stsd = fullBox("stsd", 0, be32(1) + box("encv", std::string(8, '\0')));
    const std::string trak =
        box("trak", tkhd + box("edts", elst) +
                        box("mdia", mdhd + hdlr + box("minf", box("stbl", stsd)))) ;
    const std::string file = box("ftyp", "isom") + box("moov", mvhd + trak) + box("mdat", "");

    const auto movie = mp4boxes::read(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->movieTimescale, 600u);
    ASSERT_EQ(movie->tracks.size(), 1u);
    const auto& t = movie->tracks[0];
    EXPECT_EQ(t.trackId, 7u);
    EXPECT_EQ(t.handler, "vide");
    EXPECT_EQ(t.mediaTimescale, 30000u);
    EXPECT_EQ(t.sampleEntries, std::vector<std::string>{"encv"});
    ASSERT_EQ(t.edits.size(), 2u);
    // The rate is 16.16 fixed point: 0x4000 / 0x10000 = 0.25.
    EXPECT_EQ(t.edits[0], (platform::EditEntry{600, 0, 0.25}));
    EXPECT_EQ(t.edits[1].mediaTime, -1);
    EXPECT_EQ(mp4boxes::read(write(file)), movie);

    // An entry count larger than the box holds reads only the entries that are there.
    std::string cut = file;
    // The count sits 8 bytes after the start of the type: four for "elst" itself, four for version
    // and flags. The box still holds two entries of 20 bytes each.
    cut.replace(cut.find("elst") + 8, 4, be32(1000));
    const auto partial = mp4boxes::read(std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->tracks[0].edits.size(), 2u);
}

// Sample tables against the file: three chunks of two samples of 100 bytes each, in one media-data box
// that holds 600 bytes unless the file is cut or emptied.
TEST_F(Mp4BoxesTest, SampleTablesAreCheckedAgainstTheMediaData) {
    // Builds a movie box whose chunks start at chunkOffset and lie 200 bytes apart, two samples of
    // 100 bytes each. The stts box is passed in so that a test can vary the durations alone.
    const auto movieWith = [](uint64_t chunkOffset, const std::string& stts) {
        const std::string mdhd = fullBox("mdhd", 0, be32(0) + be32(0) + be32(30) + be32(6) + be32(0));
        const std::string stsz = fullBox("stsz", 0, be32(100) + be32(6));
        const std::string stsc = fullBox("stsc", 0, be32(1) + be32(1) + be32(2) + be32(1));
        const std::string stco = fullBox("stco", 0, be32(3) + be32(uint32_t(chunkOffset)) +
                                                         be32(uint32_t(chunkOffset + 200)) +
                                                         be32(uint32_t(chunkOffset + 400)));
        const std::string stsd = fullBox("stsd", 0, be32(1) + box("avc1", std::string(8, '\0')));
        const std::string stbl = box("stbl", stsd + stts + stsz + stsc + stco);
        return box("moov", box("trak", box("mdia", mdhd + box("minf", stbl))));
    };
    const std::string ftyp = box("ftyp", "isom");
    const std::string stts = fullBox("stts", 0, be32(1) + be32(6) + be32(1));
    // moov first, then the media data: the chunks start 8 bytes after the movie box ends.
    const size_t dataAt = ftyp.size() + movieWith(0, stts).size() + 8;
    const std::string moov = movieWith(dataAt, stts);
    const std::string mdat = box("mdat", std::string(600, 'x'));
    struct Row {
        const char* name;
        std::string bytes;
        bool outside;
    };
    // The last chunk covers bytes 400 to 600 of the media data, so a cut at 550 splits it although
    // the mdat header still claims all 600.
    const std::vector<Row> rows{
        {"whole", ftyp + moov + mdat, false},
        {"cut in the last chunk", (ftyp + moov + mdat).substr(0, dataAt + 550), true},
        {"media data of size 0 runs to the end", ftyp + moov + be32(0) + "mdat" + std::string(600, 'x'), false},
        {"an empty media data box", ftyp + moov + box("mdat", ""), true},
        {"no media data box", ftyp + moov, true},
        {"the bytes there, but in a free box", ftyp + moov + box("free", std::string(600, 'x')), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto movie = mp4boxes::read(write(row.bytes));
        ASSERT_TRUE(movie);
        ASSERT_EQ(movie->tracks.size(), 1u);
        EXPECT_EQ(movie->tracks[0].samplesOutsideData, row.outside);
        EXPECT_EQ(mp4boxes::read(std::span(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size())),
                  movie);
    }

    // Taking the track by value copies it before the temporary movie that owns it is destroyed.
    const auto t = mp4boxes::read(write(ftyp + moov + mdat))->tracks[0];
    EXPECT_EQ(t.mediaTimescale, 30u);
    EXPECT_EQ(t.mediaDuration, 6u);
    EXPECT_EQ(t.sampleTicks, 6u);
    EXPECT_EQ(t.sampleCount, 6u);
    EXPECT_EQ(t.sampleEntries, std::vector<std::string>{"avc1"});
    // Durations of 0xFFFFFFFF add up without wrapping.
    const std::string huge = fullBox("stts", 0, be32(2) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) + be32(9) + be32(0xFFFFFFFF));
    const auto wide = mp4boxes::read(write(ftyp + movieWith(dataAt, huge) + mdat))->tracks[0];
    EXPECT_EQ(wide.sampleTicks, UINT64_MAX);
}

}  // namespace
}  // namespace zendry
