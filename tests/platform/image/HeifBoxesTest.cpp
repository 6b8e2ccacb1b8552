#include "platform/image/heif/HeifBoxes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image/ImageSource.hpp"

namespace zendry::platform {
namespace {

using ByteList = std::vector<uint8_t>;

ByteList box(const char* type, const ByteList& body) {
    const uint32_t n = static_cast<uint32_t>(body.size() + 8);
    ByteList b = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

ByteList cat(std::initializer_list<ByteList> parts) {
    ByteList out;
    for (const ByteList& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

ByteList infe(uint16_t id, const char* type) {
    ByteList body = {2, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), 0, 0};
    body.insert(body.end(), type, type + 4);
    body.push_back(0);  // empty name
    return box("infe", body);
}

// A HEIF meta box: a primary item 1, items of the given types, and item 1 tied to the properties.
ByteList heif(std::initializer_list<ByteList> items, std::initializer_list<ByteList> properties) {
    ByteList iinfBody = {0, 0, 0, 0, 0, static_cast<uint8_t>(items.size())};
    for (const ByteList& i : items) iinfBody.insert(iinfBody.end(), i.begin(), i.end());
    ByteList ipcoBody;
    for (const ByteList& p : properties) ipcoBody.insert(ipcoBody.end(), p.begin(), p.end());
    ByteList ipmaBody = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, static_cast<uint8_t>(properties.size())};
    for (size_t i = 1; i <= properties.size(); ++i) ipmaBody.push_back(static_cast<uint8_t>(i));
    const ByteList meta = box("meta", cat({{0, 0, 0, 0}, box("pitm", {0, 0, 0, 0, 0, 1}), box("iinf", iinfBody),
                                           box("iprp", cat({box("ipco", ipcoBody), box("ipma", ipmaBody)}))}));
    return cat({box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}), meta});
}

TEST(HeifBoxes, ReadsTurnsInOrderAndToneMapItems) {
    const ByteList turned = heif({infe(1, "hvc1")}, {box("irot", {1}), box("imir", {1})});
    const heif::BoxFacts facts = heif::readBoxFacts(turned);
    ASSERT_EQ(facts.primaryTransforms.size(), 2u);
    // A quarter turn counter-clockwise, then a left-right mirror: the transverse, EXIF 7.
    EXPECT_EQ(orientationOf(facts.primaryTransforms.data(), 2), 7);
    EXPECT_FALSE(facts.hasToneMapItem);

    const ByteList toneMapped = heif({infe(1, "hvc1"), infe(2, "tmap")}, {});
    EXPECT_TRUE(heif::readBoxFacts(toneMapped).hasToneMapItem);
    std::optional<ImageSource> s = ImageSource::fromBytes(toneMapped);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->typeIdentifier(), "public.heic");
    EXPECT_TRUE(s->hasGainMap()) << "an ISO gain map is seen even where libheif does not expose it";

    // Cut anywhere, the reader stays inside the bytes and simply finds less.
    for (size_t n = 0; n < turned.size(); ++n) (void)heif::readBoxFacts(std::span<const uint8_t>(turned.data(), n));
}

ByteList be(uint64_t v, int bytes) {
    ByteList out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

ByteList ispe(uint32_t w, uint32_t h) { return box("ispe", cat({{0, 0, 0, 0}, be(w, 4), be(h, 4)})); }

// A 64 × 64 grid (item 2, primary) of one 64 × 64 tile, whose grid data in 'idat' says `w` × `h`; the
// tile's data is the whole file, `tiles` times over.
ByteList grid(uint16_t w, uint16_t h, int tiles = 1) {
    const ByteList data = cat({{0, 0, 0, 0}, be(w, 2), be(h, 2)});
    ByteList iloc = cat({{1, 0, 0, 0, 0x44, 0x00, 0, 2, 0, 1, 0, 0, 0, 0}, be(uint64_t(tiles), 2)});
    for (int i = 0; i < tiles; ++i) iloc = cat({iloc, be(0, 4), be(0, 4)});  // a zero length reaches the end
    iloc = cat({iloc, {0, 2, 0, 1, 0, 0, 0, 1}, be(0, 4), be(data.size(), 4)});
    const ByteList ipma = {0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 1, 1, 0, 2, 1, 2};
    const ByteList meta = box(
        "meta", cat({{0, 0, 0, 0}, box("pitm", {0, 0, 0, 0, 0, 2}), box("iloc", iloc),
                     box("iinf", cat({{0, 0, 0, 0, 0, 2}, infe(1, "hvc1"), infe(2, "grid")})),
                     box("iprp", cat({box("ipco", cat({ispe(64, 64), ispe(64, 64)})), box("ipma", ipma)})),
                     box("idat", data)}));
    return cat({box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}), meta});
}

ByteList fixture(const char* path) {
    std::ifstream in(std::filesystem::path(ZENDRY_FIXTURES_DIR) / path, std::ios::binary);
    return ByteList(std::istreambuf_iterator<char>(in), {});
}

// What the decoder would allocate for, beyond what the header declares: pictures from any parameter set it is
// handed, canvases from their own data, and data that repeats the file.
TEST(HeifBoxes, SeesEverySizeTheDecoderWouldAllocateFor) {
    EXPECT_FALSE(heif::readBoxFacts(fixture("../fuzz/corpus/image_headers/seed.heic")).codedBeyondExtent);
    EXPECT_TRUE(heif::readBoxFacts(fixture("../fuzz/corpus/image_headers/coded-beyond-extent.heic")).codedBeyondExtent);
    // Configuration and ispe say 64 × 64; the item's own data carries a parameter set of 16384 × 16384.
    const ByteList inBand = fixture("hostile/heic-inband-sps.heic");
    ASSERT_GT(inBand.size(), 400u);
    EXPECT_TRUE(heif::readBoxFacts(inBand).codedBeyondExtent);

    EXPECT_FALSE(heif::readBoxFacts(grid(64, 64)).codedBeyondExtent);
    EXPECT_TRUE(heif::readBoxFacts(grid(16384, 16384)).codedBeyondExtent);
    EXPECT_TRUE(heif::readBoxFacts(grid(65, 64)).codedBeyondExtent) << "a canvas has no coding padding";
    EXPECT_TRUE(heif::readBoxFacts(grid(64, 64, 2)).codedBeyondExtent) << "the data repeats past the file's size";

    for (const ByteList& file : {inBand, grid(16384, 16384)})
        for (size_t n = 0; n < file.size(); ++n) (void)heif::readBoxFacts(std::span<const uint8_t>(file.data(), n));
}

}  // namespace
}  // namespace zendry::platform
