/*
 * Exercises joining a gain map to a primary JPEG and taking it out again. attaching() adds "AMPF"
 * to the leading JFIF segment, or inserts one before Exif, puts a 90-byte APP2 index behind it and
 * appends the gain map. secondaryImage() follows such an index to the second image, and segments()
 * walks the markers before the scan. Real libjpeg files allow pixels to be compared, while files
 * built byte by byte let offsets be worked out by hand. Input that breaks the rules gives an empty
 * result.
 */
#include "core/imaging/GainMapJPEG.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace zendry::gainmapjpeg {
namespace {

using Bytes = std::vector<uint8_t>;

struct EncodeOptions {
    int width = 64, height = 48;
    bool jfif = true;
    std::optional<std::string> exif;  // an APP1 written before the tables
    // Shifts the colour pattern, so that two encoded images can differ in content as well as in
    // size.
    int seed = 0;
};

// A real baseline JPEG from libjpeg.
Bytes encodeJPEG(const EncodeOptions& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Given a null pointer, jpeg_mem_dest allocates the buffer itself and may replace it as the
    // output grows, so out and size are final only after jpeg_finish_compress. The memory then
    // belongs to the caller, who copies it and frees it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(o.width);
    c.image_height = static_cast<JDIMENSION>(o.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, which must therefore be set before this call. They
    // also switch the JFIF header on, so write_JFIF_header has to be set after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    c.write_JFIF_header = o.jfif ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    // Extra markers may be written only between jpeg_start_compress and the first scanline. The
    // JFIF header is already out by then, so this APP1 follows it, or comes first when JFIF is
    // off.
    if (o.exif) {
        // The two zero bytes are added as a counted string, because a plain literal would end at
        // the first of them.
        const std::string payload = "Exif" + std::string(2, '\0') + *o.exif;
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(payload.data()),
                          static_cast<unsigned>(payload.size()));
    }
    std::vector<JSAMPLE> row(static_cast<size_t>(o.width) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < o.width; ++x) {
            const int y = static_cast<int>(c.next_scanline);
            row[x * 3] = static_cast<JSAMPLE>((x * 4 + o.seed) & 0xFF);
            row[x * 3 + 1] = static_cast<JSAMPLE>((y * 5) & 0xFF);
            row[x * 3 + 2] = static_cast<JSAMPLE>(((x ^ y) * 3 + o.seed) & 0xFF);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes result(out, out + size);
    free(out);
    return result;
}

struct Decoded {
    int width = 0, height = 0;
    Bytes pixels;
    // Compares size and pixels, so two files match when they decode alike, whatever their bytes.
    bool operator==(const Decoded&) const = default;
};

Decoded decodeJPEG(const Bytes& jpeg) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    Decoded out{static_cast<int>(d.output_width), static_cast<int>(d.output_height), {}};
    // The output size and component count are set by jpeg_start_decompress, so the buffer cannot
    // be sized earlier.
    out.pixels.resize(static_cast<size_t>(d.output_width) * d.output_height * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[] = {out.pixels.data() + static_cast<size_t>(d.output_scanline) * d.output_width *
                                                   d.output_components};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// The range is half-open: the byte at `to` is not included.
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A hand-made file whose segments are real but whose scan is filler: FF D8, an APP0 of the given
// body, a comment of `padding` bytes, a start-of-scan and an end-of-image marker.
Bytes handMade(const Bytes& app0Body, size_t padding) {
    // A segment's length counts its own two bytes but not the marker, so a 14-byte body is stored
    // as 16. The field has 16 bits, which limits a body to 65,533 bytes.
    Bytes out{0xFF, 0xD8, 0xFF, 0xE0, static_cast<uint8_t>((app0Body.size() + 2) >> 8),
              static_cast<uint8_t>(app0Body.size() + 2)};
    append(out, app0Body);
    out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>((padding + 2) >> 8), static_cast<uint8_t>(padding + 2)});
    out.resize(out.size() + padding, 'c');
    append(out, {0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9});
    return out;
}
// These are 14 bytes, so the whole segment takes 18 with its marker and length.
Bytes jfifBody() { return {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}; }

}  // namespace

TEST(GainMapJPEG, JoinThenSplitGivesTheGainMapBackOnRealFiles) {
    const Bytes primary = encodeJPEG({});
    const Bytes gainMap = encodeJPEG({.width = 16, .height = 12, .jfif = true, .exif = {}, .seed = 99});
    ASSERT_EQ(segments(primary).value_or(std::vector<Segment>{}).front().marker, 0xE0);

    const auto joined = attaching(gainMap, primary);
    ASSERT_TRUE(joined);
    // 94 is the 4 bytes of "AMPF" added to the existing APP0 plus the 90 bytes of the APP2 index.
    ASSERT_EQ(joined->size(), primary.size() + 94 + gainMap.size());
    EXPECT_EQ(secondaryImage(*joined), gainMap);
    // Splitting and joining again is byte for byte the same file.
    EXPECT_EQ(attaching(*secondaryImage(*joined), primary), joined);

    // The primary image still decodes to the same pixels, alone and with the gain map behind it.
    const Bytes primaryImage = slice(*joined, 0, primary.size() + 94);
    EXPECT_EQ(decodeJPEG(primaryImage), decodeJPEG(primary));
    // A decoder stops at the primary's end-of-image marker, so the bytes appended after it do not
    // disturb it.
    EXPECT_EQ(decodeJPEG(*joined), decodeJPEG(primary));
    EXPECT_EQ(decodeJPEG(*secondaryImage(*joined)).width, 16);
    // The rebuilt APP0 ends in "AMPF" and the index's first entry gives the primary image's size.
    const auto walk = segments(*joined);
    ASSERT_TRUE(walk);
    ASSERT_GE(walk->size(), 2u);
    EXPECT_EQ(slice(*joined, walk->at(0).body.upper - 4, walk->at(0).body.upper), text("AMPF"));
    EXPECT_EQ(walk->at(1).marker, 0xE2);
    // The 90 bytes are marker and length (4), "MPF" with its zero (4), the TIFF header (8), a
    // directory of three entries (2 + 3 × 12 + 4) and two image entries (2 × 16).
    EXPECT_EQ(walk->at(1).body.upper - walk->at(1).start, 90);
}

TEST(GainMapJPEG, JFIFIsInsertedBeforeAnExifPrimary) {
    // The Exif text contains a zero byte, so its length is passed explicitly. Its content is not
    // used; what matters is that the file starts with an APP1.
    const Bytes primary =
        encodeJPEG({.width = 64, .height = 48, .jfif = false, .exif = std::string("MM\0\x2A", 4), .seed = 0});
    const auto before = segments(primary);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->front().marker, 0xE1);
    const Bytes gainMap = encodeJPEG({.width = 8, .height = 8, .jfif = true, .exif = {}, .seed = 0});

    const auto joined = attaching(gainMap, primary);
    ASSERT_TRUE(joined);
    // 18 bytes of JFIF, 4 more in its length, and the 90-byte index.
    ASSERT_EQ(joined->size(), primary.size() + 18 + 94 + gainMap.size());
    const Bytes expectedAPP0{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x14, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,
                             0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 'A', 'M', 'P', 'F'};
    EXPECT_EQ(slice(*joined, 0, expectedAPP0.size()), expectedAPP0);
    const auto walk = segments(*joined);
    ASSERT_TRUE(walk);
    // The new APP0 and the index go in front, which moves the Exif segment from first place to
    // third.
    EXPECT_EQ(walk->at(2).marker, 0xE1);
    EXPECT_EQ(secondaryImage(*joined), gainMap);
    EXPECT_EQ(decodeJPEG(*joined), decodeJPEG(primary));
}

TEST(GainMapJPEG, IndexOfATenThousandBytePrimary) {
    // FF D8 (2), JFIF APP0 of length 16 (18), comment (4 + padding), scan and end (8): 10,000 bytes.
    const Bytes primary = handMade(jfifBody(), 10'000 - 2 - 18 - 4 - 8);
    ASSERT_EQ(primary.size(), 10'000u);
    const Bytes gainMap{0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    const auto joined = attaching(gainMap, primary);
    ASSERT_TRUE(joined);
    // APP0 of 22 bytes from offset 2, APP2 from offset 24; entry 1 at 82, entry 2 at 98.
    EXPECT_EQ(slice(*joined, 2, 6), (Bytes{0xFF, 0xE0, 0x00, 0x14}));
    EXPECT_EQ(be32(*joined, 82), 0x00030000u);
    // The size covers the primary as it stands in the joined file: 10,000 + 94.
    EXPECT_EQ(be32(*joined, 86), 10'094u);
    EXPECT_EQ(be32(*joined, 90), 0u);
    EXPECT_EQ(be32(*joined, 102), gainMap.size());
    // Offsets in the index count from its TIFF header, which lies at 24 + 4 + 4 = 32, and not from
    // the start of the file: 10,094 - 32 = 10,062.
    EXPECT_EQ(be32(*joined, 106), 10'062u);
    EXPECT_EQ(slice(*joined, 10'094, joined->size()), gainMap);
    EXPECT_EQ(secondaryImage(*joined), gainMap);
}

TEST(GainMapJPEG, APP0LengthNeverWraps) {
    // Body 65,529 bytes: length 65,531, which still takes 4 more bytes.
    Bytes body = jfifBody();
    body.resize(65'529, 0);
    const auto fits = attaching(Bytes{0xFF, 0xD8, 0, 0, 0xFF, 0xD9}, handMade(body, 10));
    ASSERT_TRUE(fits);
    // 65,531 + 4 = 65,535, the largest value that the 16-bit length can hold.
    EXPECT_EQ(slice(*fits, 2, 6), (Bytes{0xFF, 0xE0, 0xFF, 0xFF}));
    EXPECT_TRUE(secondaryImage(*fits));

    // One more byte would need a length of 65,536, which would be stored as 0, so joining is
    // refused.
    body.resize(65'530, 0);
    EXPECT_FALSE(attaching(Bytes{0xFF, 0xD8, 0, 0, 0xFF, 0xD9}, handMade(body, 10)));
}

TEST(GainMapJPEG, PrimariesThatCannotBeJoined) {
    const Bytes gainMap{0xFF, 0xD8, 0, 0, 0xFF, 0xD9};
    Bytes otherAPP0 = jfifBody();
    otherAPP0[3] = 'X';
    const Bytes whole = handMade(jfifBody(), 4);
    // The last 8 bytes are the start of scan, its two filler bytes and the end-of-image marker.
    const Bytes noScan = slice(whole, 0, whole.size() - 8);
    const Bytes cases[] = {
        handMade(otherAPP0, 4),  // an APP0 that is not JFIF is not replaced
        noScan,                  // no start of scan: no walk
        Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02},  // no segment before the scan
        Bytes{0xFF, 0xD9},
        {},
    };
    for (const auto& primary : cases) EXPECT_FALSE(attaching(gainMap, primary)) << primary.size();
    EXPECT_FALSE(secondaryImage(noScan));
}

TEST(GainMapJPEG, SegmentWalk) {
    const Bytes ok = handMade(jfifBody(), 3);
    const auto walk = segments(ok);
    ASSERT_TRUE(walk);
    // The scan ends the walk and is not listed, which leaves APP0 and the comment. APP0 starts at
    // 2 and its body covers 6 up to 20, exactly where the comment begins.
    ASSERT_EQ(walk->size(), 2u);
    EXPECT_EQ(walk->at(0), (Segment{0xE0, 2, ByteRange{6, 20}}));
    EXPECT_EQ(walk->at(1), (Segment{0xFE, 20, ByteRange{24, 27}}));

    Bytes shortLength = ok;
    // A length includes its own two bytes, so values below 2 are impossible.
    shortLength[5] = 1;  // APP0 length 1
    Bytes pastEnd = ok;
    pastEnd[4] = 0xFF;  // APP0 longer than the file
    Bytes notMarker = ok;
    // Offset 20 is where the walk expects the 0xFF of the comment marker.
    notMarker[20] = 0x00;
    for (const Bytes& bad : {shortLength, pastEnd, notMarker, Bytes{0xFF, 0xD8, 0xFF}})
        EXPECT_FALSE(segments(bad));
}

namespace {

// One 12-byte directory entry; its type is always written as 7. For tag 0xB002 the count is in
// bytes at 16 per image, so 32 stands for two images.
struct IndexEntry {
    uint16_t tag;
    uint32_t count, offset;
};
struct MPFile {
    bool littleEndian = false;
    std::vector<IndexEntry> entries;  // offset 0xFFFFFFFF: where the MP entries are
    std::vector<std::pair<uint32_t, uint32_t>> images;  // size, offset from the header; 0xFFFFFFFF: the second image
    Bytes second{0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD9};
    // 0 writes the real number of entries. Another value is written in its place, so that the
    // directory can claim entries that are not there.
    uint16_t entryCountOverride = 0;
};

// FF D8, an APP2 "MPF" segment, a scan, then the second image. The TIFF header lies at offset 10.
Bytes mpfFile(const MPFile& f) {
    auto put = [&](Bytes& out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            // For 0xB002, little-endian order gives 02 B0 and big-endian B0 02.
            const int shift = f.littleEndian ? 8 * i : 8 * (n - 1 - i);
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    };
    // Counted from the TIFF header: 8 for the header, 2 for the entry count, 12 per entry and 4
    // for the offset of the next directory. Three entries give 50.
    const uint32_t entriesAt = 8 + 2 + 12 * static_cast<uint32_t>(f.entries.size()) + 4;
    const uint32_t bodySize = 4 + entriesAt + 16 * static_cast<uint32_t>(f.images.size());
    // This is the place in the file less the header's own offset of 10. With three entries and two
    // images the body has 86 bytes, so the second image lies at 98 in the file and is recorded as
    // 88.
    const uint32_t secondAt = 2 + 4 + bodySize + 6 - 10;
    Bytes tiff = f.littleEndian ? Bytes{'I', 'I', 0x2A, 0x00} : Bytes{'M', 'M', 0x00, 0x2A};
    put(tiff, 8, 4);
    put(tiff, f.entryCountOverride ? f.entryCountOverride : static_cast<uint32_t>(f.entries.size()), 2);
    for (const auto& e : f.entries) {
        put(tiff, e.tag, 2);
        put(tiff, 7, 2);
        put(tiff, e.count, 4);
        put(tiff, e.offset == 0xFFFFFFFF ? entriesAt : e.offset, 4);
    }
    put(tiff, 0, 4);
    for (const auto& [size, offset] : f.images) {
        put(tiff, 0, 4);
        put(tiff, size, 4);
        put(tiff, offset == 0xFFFFFFFF ? secondAt : offset, 4);
        put(tiff, 0, 4);
    }
    // The JPEG segment length is big-endian whichever byte order the TIFF part uses.
    Bytes out{0xFF, 0xD8, 0xFF, 0xE2, static_cast<uint8_t>((bodySize + 2) >> 8), static_cast<uint8_t>(bodySize + 2),
              'M', 'P', 'F', 0};
    append(out, tiff);
    append(out, {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    append(out, f.second);
    return out;
}

// Replaced in mpfFile by the true position, so a case need not work out offsets that change with
// the number of entries.
constexpr uint32_t kHere = 0xFFFFFFFF;

}  // namespace

TEST(GainMapJPEG, SecondaryImageFromTheIndex) {
    const Bytes second{0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD9};
    const std::vector<IndexEntry> standard{{0xB000, 4, 0}, {0xB001, 1, 2}, {0xB002, 32, kHere}};
    // The first size, 100, is not the real one, which is 98 with three directory entries. The
    // lookup still succeeds, so that size is not checked.
    const std::vector<std::pair<uint32_t, uint32_t>> two{{100, 0}, {6, kHere}};
    struct Case {
        const char* what;
        MPFile file;
        bool found;
    };
    MPFile notEnd{false, standard, two};
    notEnd.second = {0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD8};
    MPFile lastWins{false, {{0xB002, 16, kHere}, {0xB001, 1, 2}, {0xB002, 32, kHere}}, two};
    MPFile lastLoses{false, {{0xB002, 32, kHere}, {0xB002, 16, kHere}}, two};
    MPFile outside{false, standard, two};
    // Twenty entries of 12 bytes need 240, more than the whole 86-byte body.
    outside.entryCountOverride = 20;  // later entries would run past the body
    // The second image is 6 bytes long and ends the file, so a size of 7 reaches one byte too far.
    // In the final case the index claims 32 bytes of image entries but holds 16, which puts the
    // second entry outside the segment. When tag 0xB002 appears twice, the later count decides,
    // whether it says one image or two.
    const Case cases[] = {
        {"big-endian", {false, standard, two}, true},
        {"little-endian", {true, standard, two}, true},
        {"last MP entry tag wins", lastWins, true},
        {"last MP entry tag says one image", lastLoses, false},
        {"an entry outside the body", outside, false},
        {"second image does not end the JPEG way", notEnd, false},
        {"one image", {false, {{0xB002, 16, kHere}}, {{100, 0}}}, false},
        {"no MP entry tag", {false, {{0xB000, 4, 0}, {0xB001, 1, 2}}, two}, false},
        {"no entries", {false, {}, two}, false},
        {"size below 5", {false, standard, {{100, 0}, {4, kHere}}}, false},
        {"second image past the data", {false, standard, {{100, 0}, {7, kHere}}}, false},
        {"second entry past the body", {false, standard, {{100, 0}}}, false},
    };
    for (const auto& c : cases) {
        MPFile f = c.file;
        if (f.images.size() == 1 && f.entries.size() == 3) f.entries[2].count = 32;  // claims two images
        const auto image = secondaryImage(mpfFile(f));
        EXPECT_EQ(image.has_value(), c.found) << c.what;
        // The check above does not stop the test when it fails, so the optional is tested again
        // before it is read.
        if (image && c.found) {
            EXPECT_EQ(*image, second) << c.what;
        }
    }
    // A byte order other than II or MM.
    Bytes odd = mpfFile({false, standard, two});
    // Offset 10 is the first byte of the TIFF header, the first "M" of its byte order.
    odd[10] = 'X';
    EXPECT_FALSE(secondaryImage(odd));
    // An APP2 of another kind is passed over; without an MPF one there is nothing.
    Bytes other = mpfFile({false, standard, two});
    // Offset 6 is the first letter of "MPF", so the segment keeps its marker and length but loses
    // its identity.
    other[6] = 'Q';
    EXPECT_FALSE(secondaryImage(other));
}

}  // namespace zendry::gainmapjpeg
