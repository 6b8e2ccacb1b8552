#include "core/jobs/Uuid.hpp"
#include "platform/media/Mp4Boxes.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace zendry {
namespace {

namespace mp4boxes = platform::mp4boxes;

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
std::string box(const std::string& type, const std::string& payload) {
    return be32(uint32_t(8 + payload.size())) + type + payload;
}
std::string fullBox(const std::string& type, int version, const std::string& payload) {
    return box(type, std::string(1, char(version)) + std::string(3, '\0') + payload);
}

class Mp4BoxesTest : public ::testing::Test {
protected:
    void SetUp() override { file_ = std::filesystem::temp_directory_path() / ("zendry-boxes-" + Uuid::random().string()); }
    void TearDown() override { std::filesystem::remove(file_); }
    const std::filesystem::path& write(const std::string& bytes) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
        return file_;
    }
    std::filesystem::path file_;
};

TEST_F(Mp4BoxesTest, TheMovieBoxMustComeBeforeTheMediaData) {
    const std::string ftyp = box("ftyp", std::string("isom\0\0\0\0", 8));
    const std::string moov = box("moov", std::string(16, '\0'));
    const std::string mdat = box("mdat", std::string(32, 'x'));
    struct Row {
        const char* name;
        std::string bytes;
        bool first;
    };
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
    const std::string mvhd = fullBox("mvhd", 0, be32(0) + be32(0) + be32(600) + std::string(80, '\0'));
    // Version 1 entries: 600 ticks of movie time playing media from 0 at a quarter of normal speed, then
    // an empty edit.
    const std::string elst = fullBox("elst", 1,
                                     be32(2) + be64(600) + be64(0) + be32(0x00004000) + be64(300) +
                                         be64(0xFFFFFFFFFFFFFFFFull) + be32(0x00010000));
    const std::string tkhd = fullBox("tkhd", 0, be32(0) + be32(0) + be32(7) + std::string(68, '\0'));
    const std::string mdhd = fullBox("mdhd", 0, be32(0) + be32(0) + be32(30000) + std::string(8, '\0'));
    const std::string hdlr = fullBox("hdlr", 0, be32(0) + "vide" + std::string(12, '\0'));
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
    EXPECT_EQ(t.edits[0], (platform::EditEntry{600, 0, 0.25}));
    EXPECT_EQ(t.edits[1].mediaTime, -1);
    EXPECT_EQ(mp4boxes::read(write(file)), movie);

    // An entry count larger than the box holds reads only the entries that are there.
    std::string cut = file;
    cut.replace(cut.find("elst") + 8, 4, be32(1000));
    const auto partial = mp4boxes::read(std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->tracks[0].edits.size(), 2u);
}

}  // namespace
}  // namespace zendry
