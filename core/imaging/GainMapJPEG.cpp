/*
 * Reads and writes JPEG files that carry a second image behind the first, located by a
 * Multi-Picture index in an APP2 segment. Both directions rest on one walk over the header
 * segments up to the start of scan: extraction follows the index to the second image and copies it
 * out, while attaching rebuilds the start of the primary, writes a new index and appends the gain
 * map. Offsets in the index count from the byte-order mark inside the APP2 segment, not from the
 * start of the file. No pixels are decoded, and a structure that does not fit gives no result.
 */
#include "core/imaging/GainMapJPEG.hpp"

#include <algorithm>
#include <array>

namespace zendry::gainmapjpeg {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP2 = 0xE2;
constexpr uint8_t kStartOfScan = 0xDA;

// The JFIF APP0 put in front of a primary that has none: version 1.01, no units, density 1 x 1.
const std::array<uint8_t, 18>& jfifSegment() {
    static const std::array<uint8_t, 18> segment{0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                                 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    return segment;
}

bool startsWith(std::span<const uint8_t> data, int64_t at, std::initializer_list<uint8_t> prefix) {
    // The bound is computed in signed 64-bit numbers, so a prefix longer than the data gives a
    // negative limit and a plain false.
    if (at < 0 || at > static_cast<int64_t>(data.size()) - static_cast<int64_t>(prefix.size())) return false;
    return std::equal(prefix.begin(), prefix.end(), data.begin() + at);
}

// Numbers inside the Multi-Picture header, in its byte order, never outside [lower, upper).
struct TiffReader {
    std::span<const uint8_t> data;
    ByteRange within;
    bool littleEndian;

    std::optional<uint32_t> read(int64_t at, int n) const {
        // Offsets taken from the file may point anywhere. This test confines reads to the segment,
        // and the 64-bit position keeps header plus a 32-bit offset from wrapping.
        if (at < within.lower || at > within.upper - n) return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t b = data[static_cast<size_t>(at + i)];
            // The bytes 01 02 give 0x0201 in little-endian order and 0x0102 in big-endian order.
            value |= littleEndian ? b << (8 * i) : b << (8 * (n - 1 - i));
        }
        return value;
    }
};

void putBE32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

}  // namespace

std::optional<std::vector<Segment>> segments(std::span<const uint8_t> jpeg) {
    const auto n = static_cast<int64_t>(jpeg.size());
    if (!startsWith(jpeg, 0, {0xFF, 0xD8})) return std::nullopt;
    std::vector<Segment> found;
    int64_t p = 2;
    while (true) {
        // A file that ends before its start of scan has no complete header and gives nothing.
        if (p + 4 > n || jpeg[p] != 0xFF) return std::nullopt;
        const uint8_t marker = jpeg[p + 1];
        if (marker == kStartOfScan) return found;
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16
        // has its body in [6, 20), and the next one starts at 20.
        const int64_t length = (int64_t{jpeg[p + 2]} << 8) | jpeg[p + 3];
        if (length < 2 || p + 2 + length > n) return std::nullopt;
        found.push_back(Segment{marker, p, ByteRange{p + 4, p + 2 + length}});
        p += 2 + length;
    }
}

std::optional<std::vector<uint8_t>> secondaryImage(std::span<const uint8_t> jpeg) {
    const auto walk = segments(jpeg);
    if (!walk || walk->empty()) return std::nullopt;
    // APP2 is shared with other data such as colour profiles, so the signature decides and not the
    // marker alone.
    const auto mpf = std::find_if(walk->begin(), walk->end(), [&](const Segment& s) {
        return s.marker == kAPP2 && s.body.upper - s.body.lower >= 4 &&
               startsWith(jpeg, s.body.lower, {'M', 'P', 'F', 0x00});
    });
    if (mpf == walk->end()) return std::nullopt;

    const ByteRange body = mpf->body;
    const int64_t header = body.lower + 4;
    if (header + 8 > body.upper) return std::nullopt;
    TiffReader r{jpeg, body, false};
    if (startsWith(jpeg, header, {'I', 'I'})) r.littleEndian = true;
    else if (!startsWith(jpeg, header, {'M', 'M'})) return std::nullopt;

    const auto indexOffset = r.read(header + 4, 4);
    if (!indexOffset) return std::nullopt;
    // The index starts with a 2-byte entry count, followed by entries of 12 bytes: tag, type,
    // count and value.
    const int64_t index = header + *indexOffset;
    const auto entryCount = r.read(index, 2);
    if (!entryCount || *entryCount == 0) return std::nullopt;

    std::optional<uint32_t> images, entriesOffset;
    for (uint32_t e = 0; e < *entryCount; ++e) {
        const int64_t entry = index + 2 + int64_t{12} * e;
        const auto tag = r.read(entry, 2);
        const auto count = r.read(entry + 4, 4);
        const auto valueOffset = r.read(entry + 8, 4);
        if (!tag || !count || !valueOffset) return std::nullopt;
        // This tag describes the image list. Its count is in bytes, 16 for each image, so 32 means
        // two images, and its value is the offset of the list.
        if (*tag == 0xB002) {
            images = *count / 16;
            entriesOffset = *valueOffset;
        }
    }
    if (!images || *images < 2) return std::nullopt;

    // Skips the first image's 16 bytes. Within an entry the size is at 4 and the data offset at 8.
    const int64_t second = header + *entriesOffset + 16;
    const auto size = r.read(second + 4, 4);
    const auto dataOffset = r.read(second + 8, 4);
    if (!size || !dataOffset || *size < 5) return std::nullopt;
    const int64_t start = header + *dataOffset;
    const int64_t end = start + *size;
    if (end > static_cast<int64_t>(jpeg.size())) return std::nullopt;
    // Both end markers must be where the index says, so a stale index, for example after an edit
    // moved the data, is unlikely to yield unrelated bytes.
    if (!startsWith(jpeg, start, {0xFF, 0xD8}) || !startsWith(jpeg, end - 2, {0xFF, 0xD9})) return std::nullopt;
    return Bytes(jpeg.begin() + start, jpeg.begin() + end);
}

std::optional<std::vector<uint8_t>> attaching(std::span<const uint8_t> gainMap, std::span<const uint8_t> primary) {
    const auto first = segments(primary);
    if (!first || first->empty()) return std::nullopt;

    Bytes image(primary.begin(), primary.end());
    // A JFIF segment must come first, directly after the two-byte start marker, because the
    // rebuilt header below extends it.
    if (first->front().marker != kAPP0) {
        const auto& jfif = jfifSegment();
        image.insert(image.begin() + 2, jfif.begin(), jfif.end());
    }
    // Inserting the segment shifts everything behind it by 18 bytes, so the positions from the
    // first walk no longer apply.
    const auto walk = segments(image);
    if (!walk || walk->empty()) return std::nullopt;
    const Segment& app0 = walk->front();
    if (app0.marker != kAPP0 || app0.start != 2 || !startsWith(image, app0.body.lower, {'J', 'F', 'I', 'F', 0x00}) ||
        app0.body.upper - app0.body.lower < 5)
        return std::nullopt;

    // The rebuilt APP0 carries 4 more bytes; a length field that cannot hold them gives no copy at all.
    const int64_t length = app0.body.upper - app0.start - 2;
    if (length + 4 > 0xFFFF) return std::nullopt;
    Bytes rebuilt{0xFF, kAPP0, static_cast<uint8_t>((length + 4) >> 8), static_cast<uint8_t>(length + 4)};
    rebuilt.insert(rebuilt.end(), image.begin() + app0.body.lower, image.begin() + app0.body.upper);
    rebuilt.insert(rebuilt.end(), {'A', 'M', 'P', 'F'});

    const auto p = static_cast<int64_t>(image.size());
    const auto a = static_cast<int64_t>(rebuilt.size());
    // The primary grows by the 4 bytes added to APP0 and the 90 bytes of the new APP2.
    const int64_t primarySize = p + 94;
    // The byte-order mark lies at a + 10: 2 bytes of start marker, the rebuilt APP0, then 8 bytes
    // of APP2 marker, length and signature. For a primary of 1000 bytes with a plain JFIF header,
    // a is 22, the mark is at 32 and the gain map at 1094, so the offset is 1062.
    const int64_t gainMapOffset = primarySize - (a + 10);
    const auto gainMapSize = static_cast<int64_t>(gainMap.size());
    // The index holds 32-bit sizes and offsets; anything larger would be written wrapped.
    if (primarySize > 0xFFFFFFFF || gainMapSize > 0xFFFFFFFF || primarySize + gainMapSize > 0xFFFFFFFF)
        return std::nullopt;

    // The length 0x58 is 88, the segment's 90 bytes without its marker. The index follows the
    // 8-byte header and has three entries.
    Bytes app2{0xFF, kAPP2, 0x00, 0x58, 'M', 'P', 'F', 0x00, 'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
               0x00, 0x03};
    app2.insert(app2.end(), {0xB0, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, '0', '1', '0', '0'});
    app2.insert(app2.end(), {0xB0, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02});
    // The image list holds 32 bytes and starts at 0x32, or 50: 8 bytes of header, 2 of entry
    // count, 36 of entries and 4 for the next-index field.
    app2.insert(app2.end(), {0xB0, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x32});
    putBE32(app2, 0);  // no next index
    putBE32(app2, 0x00030000);
    // The primary's recorded size is its new size, index included, and its offset is written as 0;
    // the gain map's entry below carries the computed offset.
    putBE32(app2, static_cast<uint32_t>(primarySize));
    putBE32(app2, 0);
    app2.insert(app2.end(), {0x00, 0x00, 0x00, 0x00});
    putBE32(app2, 0);
    putBE32(app2, static_cast<uint32_t>(gainMapSize));
    putBE32(app2, static_cast<uint32_t>(gainMapOffset));
    app2.insert(app2.end(), {0x00, 0x00, 0x00, 0x00});
    // The length field and both computed positions assume exactly 90 bytes, so a changed table
    // must update them together.
    if (app2.size() != 90) return std::nullopt;

    Bytes joined{0xFF, 0xD8};
    joined.reserve(static_cast<size_t>(primarySize + gainMapSize));
    joined.insert(joined.end(), rebuilt.begin(), rebuilt.end());
    joined.insert(joined.end(), app2.begin(), app2.end());
    // Copies everything behind the old APP0, which brings the primary to exactly primarySize, so
    // the gain map starts where the index points.
    joined.insert(joined.end(), image.begin() + app0.body.upper, image.end());
    joined.insert(joined.end(), gainMap.begin(), gainMap.end());
    return joined;
}

}  // namespace zendry::gainmapjpeg
