/*
 * Parses the nested boxes of a HEIF file into a summary that can be tested for truncation and for
 * HEVC-only coding. A first walk over the whole data finds the file-type and metadata boxes; a
 * second walk inside the metadata collects the primary item's id, the item types, the property
 * types and the item locations. Every read goes through one bounds-checked reader, while box ends
 * may lie past the data and are clamped where they serve as a walk's limit. The format lookup then
 * uses the summary to decide whether a generic HEIF identifier means HEIC, and a separate text
 * check looks for damage in a decoder's log.
 */
#include "core/imaging/HEIFContainer.hpp"

#include "core/files/PathName.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace zendry {

namespace {

// Bounds-checked reads; offsets are from the start of the data.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data), size_(static_cast<int64_t>(data.size())) {}

    int64_t size() const { return size_; }
    bool contains(int64_t offset) const { return offset >= 0 && offset < size_; }

    // n bytes big-endian, keeping the low 64 bits; n = 0 gives 0.
    std::optional<uint64_t> integer(int64_t offset, int64_t n) const {
        // Compares n with the bytes that remain rather than adding it to offset, which could
        // overflow. An offset equal to the size is allowed so that a zero-width field at the very
        // end still reads as 0.
        if (offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return std::nullopt;
        uint64_t value = 0;
        for (int64_t i = 0; i < n; ++i) value = (value << 8) | data_[static_cast<size_t>(offset + i)];
        return value;
    }
    std::optional<uint8_t> byte(int64_t offset) const {
        if (!contains(offset)) return std::nullopt;
        return data_[static_cast<size_t>(offset)];
    }
    std::optional<std::string> fourCC(int64_t offset) const {
        // With fewer than 4 bytes of data the right side is negative, so every offset is refused.
        if (offset < 0 || offset > size_ - 4) return std::nullopt;
        std::string code;
        for (int64_t i = 0; i < 4; ++i) {
            // ISO Latin-1: each byte is one code point, written here as UTF-8.
            const uint8_t b = data_[static_cast<size_t>(offset + i)];
            if (b < 0x80) {
                code += static_cast<char>(b);
            } else {
                // A byte of 0x80 or more becomes two UTF-8 bytes: 0xA9 gives 0xC2 0xA9. The string
                // can therefore be longer than four chars.
                code += static_cast<char>(0xC0 | (b >> 6));
                code += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        return code;
    }

private:
    std::span<const uint8_t> data_;
    int64_t size_;
};

struct Box {
    std::string type;
    int64_t start;
    int64_t content;
    int64_t end;  // may lie beyond the walk's limit (a box cut short)
};

// Sizes from the file stay below this bound, which keeps the sum of a box's position and size
// within int64_t.
constexpr int64_t kLargestBox = int64_t{1} << 62;

// Visits the boxes from `position` up to `limit`, stopping at the first one it cannot make sense of.
template <class Visit>
void walkBoxes(const Reader& r, int64_t position, int64_t limit, Visit visit) {
    int64_t p = position;
    while (true) {
        // A box header needs 8 bytes, so a shorter tail ends the walk.
        if (p >= limit || p > limit - 8) return;
        const auto size32 = r.integer(p, 4);
        const auto type = r.fourCC(p + 4);
        if (!size32 || !type) return;
        int64_t size = static_cast<int64_t>(*size32);
        int64_t header = 8;
        // Size 0 means the box runs to the limit; size 1 means the real size is a 64-bit number
        // after the type, making the header 16 bytes long. Other sizes below 8 could not cover
        // their own header.
        if (size == 0) {
            size = limit - p;
            if (size < 8) return;
        } else if (size == 1) {
            const auto large = r.integer(p + 8, 8);
            if (!large || *large >= static_cast<uint64_t>(kLargestBox) || *large < 16) return;
            size = static_cast<int64_t>(*large);
            header = 16;
        } else if (size < 8) {
            return;
        }
        const int64_t content = p + header;
        if (content > limit) return;
        visit(Box{*type, p, content, p + size});
        // Every accepted size is at least 8, so the walk moves forward and ends. A box that
        // overshoots the limit is still visited, then stops the loop.
        p += size;
    }
}

using ItemTypes = std::map<uint32_t, std::string>;

ItemTypes readItemTypes(const Reader& r, int64_t c, int64_t limit) {
    ItemTypes types;
    const auto version = r.byte(c);
    if (!version) return types;
    // Skips the version, the flags and the entry count, which is 2 bytes wide in version 0 and 4
    // otherwise. The count itself is not used: the limit bounds the entries.
    const int64_t entries = c + 4 + (*version == 0 ? 2 : 4);
    walkBoxes(r, entries, limit, [&](const Box& box) {
        if (box.type != "infe") return;
        const auto entryVersion = r.byte(box.content);
        // Entries before version 2 carry no four-character item type at this place, so they are
        // passed over.
        if (!entryVersion || *entryVersion < 2) return;
        const int64_t idSize = *entryVersion == 2 ? 2 : 4;
        const auto id = r.integer(box.content + 4, idSize);
        // The 2 bytes between the id and the type are the protection index.
        const auto type = r.fourCC(box.content + 4 + idSize + 2);
        // A repeated id takes the type of its last entry.
        if (id && type) types[static_cast<uint32_t>(*id)] = *type;
    });
    return types;
}

// a + b + c without wrapping exceeds n.
bool sumExceeds(uint64_t a, uint64_t b, uint64_t c, uint64_t n) {
    const unsigned __int128 sum = static_cast<unsigned __int128>(a) + b + c;
    return sum > n;
}

// The items whose data, stored at file offsets in this file, reaches past its end; absent when the
// table cannot be read. Bounded by the data, not by the box.
std::optional<std::vector<uint32_t>> readItemsPastEnd(const Reader& r, int64_t c) {
    const auto version = r.byte(c);
    if (!version || *version >= 3) return std::nullopt;
    const auto sizes = r.byte(c + 4);
    const auto sizes2 = r.byte(c + 5);
    if (!sizes || !sizes2) return std::nullopt;
    // Each half-byte gives the width in bytes of a field in the entries below; a width of 0 means
    // the field is absent and reads as 0.
    const int64_t offsetSize = *sizes >> 4, lengthSize = *sizes & 0x0F;
    const int64_t baseOffsetSize = *sizes2 >> 4;
    // Version 0 has no extent index, so its half-byte is ignored.
    const int64_t indexSize = *version == 0 ? 0 : (*sizes2 & 0x0F);
    const int64_t countSize = *version == 2 ? 4 : 2;
    const auto count = r.integer(c + 6, countSize);
    if (!count) return std::nullopt;
    const auto n = static_cast<uint64_t>(r.size());
    const int64_t extentBytes = indexSize + offsetSize + lengthSize;

    std::vector<uint32_t> past;
    int64_t p = c + 6 + countSize;
    // The count can claim billions of items, but each one takes at least 6 bytes, so a false count
    // soon runs into the end of the data and gives no result.
    for (uint64_t item = 0; item < *count; ++item) {
        const int64_t idSize = *version == 2 ? 4 : 2;
        const auto id = r.integer(p, idSize);
        if (!id) return std::nullopt;
        p += idSize;
        uint64_t method = 0;
        if (*version >= 1) {
            const auto field = r.integer(p, 2);
            if (!field) return std::nullopt;
            method = *field & 0x0F;
            p += 2;
        }
        const auto reference = r.integer(p, 2);
        if (!reference) return std::nullopt;
        p += 2;
        const auto base = r.integer(p, baseOffsetSize);
        if (!base) return std::nullopt;
        p += baseOffsetSize;
        const auto extents = r.integer(p, 2);
        if (!extents) return std::nullopt;
        p += 2;
        // Method 0 with reference 0 means offsets into this very file. Other items are still
        // parsed, to reach the next entry, but their offsets cannot be compared with the file's
        // size.
        const bool judged = method == 0 && *reference == 0;
        bool isPast = false;
        for (uint64_t e = 0; e < *extents; ++e) {
            if (!r.integer(p, indexSize)) return std::nullopt;
            const auto offset = r.integer(p + indexSize, offsetSize);
            if (!offset) return std::nullopt;
            const auto length = r.integer(p + indexSize + offsetSize, lengthSize);
            if (!length) return std::nullopt;
            p += extentBytes;
            if (judged) {
                // With 1000 bytes of data, base 600, offset 300 and length 200 end at 1100, which
                // is past the end. A length of 0 stands for the rest of the file, so just the
                // start, 900, is tested.
                if (*length == 0 ? sumExceeds(*base, *offset, 0, n) : sumExceeds(*base, *offset, *length, n))
                    isPast = true;
            }
            // Extents of no bytes at all are all alike: the first one says everything.
            if (extentBytes == 0) break;
        }
        if (isPast) past.push_back(static_cast<uint32_t>(*id));
    }
    return past;
}

}  // namespace

std::optional<HEIFContainer> HEIFContainer::read(std::span<const uint8_t> data) {
    const Reader r(data);
    const int64_t n = r.size();
    HEIFContainer container;
    bool sawFileType = false;
    std::optional<int64_t> metaStart, metaEnd;

    walkBoxes(r, 0, n, [&](const Box& box) {
        if (box.type == "ftyp") {
            const auto major = r.fourCC(box.content);
            if (!major) return;
            sawFileType = true;
            container.majorBrand = *major;
            // A later file-type box replaces the brands of an earlier one instead of adding to
            // them.
            container.compatibleBrands.clear();
            // The list starts after the major brand and the 4-byte minor version. Testing against
            // n as well as the box end is what makes the unchecked dereference valid when the box
            // is cut short.
            for (int64_t k = box.content + 8; k + 4 <= box.end && k + 4 <= n; k += 4)
                container.compatibleBrands.push_back(*r.fourCC(k));
        } else if (box.type == "meta") {
            // The metadata's child boxes begin after 4 bytes of version and flags.
            metaStart = box.content + 4;
            metaEnd = std::min(box.end, n);
            container.metaPastEnd = box.end > n;
        }
    });
    // A metadata box too short for those 4 bytes would give an end before the start.
    if (!sawFileType || !metaStart || *metaEnd < *metaStart) return std::nullopt;

    std::optional<uint64_t> primaryItem;
    ItemTypes itemTypes;
    walkBoxes(r, *metaStart, *metaEnd, [&](const Box& box) {
        const int64_t limit = std::min(box.end, *metaEnd);
        if (box.type == "pitm") {
            // Cleared first, so a later unreadable box does not leave an earlier box's id in
            // place.
            primaryItem.reset();
            if (const auto version = r.byte(box.content))
                primaryItem = r.integer(box.content + 4, *version == 0 ? 2 : 4);
        } else if (box.type == "iinf") {
            itemTypes = readItemTypes(r, box.content, limit);
        } else if (box.type == "iprp") {
            if (box.content >= limit) return;
            // Property boxes sit two levels down, in `ipco` inside `iprp`. Each level's limit is
            // clamped to its parent's, so a child with an oversized length cannot pull in boxes
            // from outside.
            walkBoxes(r, box.content, limit, [&](const Box& child) {
                if (child.type != "ipco") return;
                walkBoxes(r, child.content, std::min(child.end, limit),
                          [&](const Box& property) { container.propertyTypes.insert(property.type); });
            });
        } else if (box.type == "iloc") {
            // An unreadable location table leaves the list empty, so by itself it does not make
            // the container incomplete.
            container.itemsPastEnd = readItemsPastEnd(r, box.content).value_or(std::vector<uint32_t>{});
        }
    });
    // Looked up after the walk because the primary-item and item-info boxes may come in either
    // order.
    if (primaryItem) {
        const auto found = itemTypes.find(static_cast<uint32_t>(*primaryItem));
        if (found != itemTypes.end()) container.primaryItemType = found->second;
    }
    return container;
}

// Any other coding in the list gives false even beside HEVC: `hvcC` with `av1C` fails, and so does
// a file with none of them.
bool HEIFContainer::codesOnlyHEVC() const {
    static const std::array<std::string_view, 7> codings{"hvcC", "av1C", "avcC", "vvcC", "jpgC", "j2kH", "uncC"};
    bool hevc = false;
    for (std::string_view coding : codings) {
        if (!propertyTypes.contains(std::string(coding))) continue;
        if (coding != "hvcC") return false;
        hevc = true;
    }
    return hevc;
}

namespace heifdecoderlog {
// Needs both a severity word and a sign of damage: "Warning: file truncated" counts, "truncated"
// alone does not, and "error decoding" meets both tests by itself. The signs are lower case
// because the log is lowered first.
bool reportsDamage(std::string_view log) {
    const std::string text = asciiLower(std::string(log));
    const auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    if (!has("warning") && !has("error")) return false;
    for (std::string_view sign : {"unexpected end of file", "outside of file bounds", "error decoding",
                                  "decoding error", "corrupt", "truncated"})
        if (has(sign)) return true;
    return false;
}
}  // namespace heifdecoderlog

namespace imageformat {
// The container matters just for the generic identifier; without one, that identifier gives no
// format.
std::optional<ImageFormat> fromUTI(const std::string& uti, const std::optional<HEIFContainer>& heif) {
    if (uti == heifUTI) {
        if (heif && heif->codesOnlyHEVC()) return ImageFormat::heic;
        return std::nullopt;
    }
    return fromUTI(uti);
}
}  // namespace imageformat

}  // namespace zendry
