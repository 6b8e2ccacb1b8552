/*
 * Builds small HEIF files byte by byte and checks what HEIFContainer::read takes from them, or
 * that it gives no container. The helpers nest: byte strings are joined by cat, wrapped by box or
 * fullBox, and gathered by meta into the metadata box, so sizes come out right unless a test
 * overwrites them. Tests then damage sizes, order or offsets on purpose and compare brands, item
 * types, property types and the list of items that run past the data. The last two tests cover
 * neighbours of the reader: the judging of decoder logs, and the choice of an image format from a
 * type identifier plus a container.
 */
#include "core/imaging/HEIFContainer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zendry {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of the value, highest first, as the box format stores its integers: 258
// in two bytes gives 1, 2. Higher bytes are dropped without notice, so the value has to fit.
void putBE(Bytes& out, uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
Bytes be(uint64_t value, int n) {
    Bytes out;
    putBE(out, value, n);
    return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The size field counts its own four bytes and the four of the type, hence the 8: a payload of 4
// bytes declares 12. The type has to be exactly four characters, as nothing pads it.
Bytes box(const std::string& type, const Bytes& payload) {
    return cat({be(payload.size() + 8, 4), text(type), payload});
}
// Version byte and three flag bytes, then the payload.
Bytes fullBox(const std::string& type, uint8_t version, const Bytes& payload) {
    return box(type, cat({Bytes{version, 0, 0, 0}, payload}));
}
Bytes ftyp(const std::string& major, std::initializer_list<std::string> compatible) {
    // Four zero bytes for the minor version stand between the major brand and the compatible ones;
    // without them the first compatible brand would be read as that version.
    Bytes payload = cat({text(major), be(0, 4)});
    for (const auto& c : compatible) payload = cat({payload, text(c)});
    return box("ftyp", payload);
}
Bytes infe(uint8_t version, uint32_t id, const std::string& type) {
    // Version 2 stores the identifier in 16 bits and version 3 in 32. A 16-bit zero protection
    // index comes next, then the type and a name, whose closing zero byte is added by hand because
    // text() writes none.
    return fullBox("infe", version, cat({be(id, version == 2 ? 2 : 4), be(0, 2), text(type), text("name"), {0}}));
}
Bytes iinf(std::initializer_list<Bytes> entries) {
    Bytes payload = be(entries.size(), 2);
    for (const auto& e : entries) payload = cat({payload, e});
    return fullBox("iinf", 0, payload);
}
// Version 0 holds a 16-bit identifier, so larger ones need a version 1 box built directly with
// fullBox.
Bytes pitm(uint32_t id) { return fullBox("pitm", 0, be(id, 2)); }
Bytes ipco(std::initializer_list<std::string> types) {
    Bytes payload;
    // The four zero bytes are no valid configuration; the tests look only at which property types
    // are present.
    for (const auto& t : types) payload = cat({payload, box(t, Bytes(4, 0))});
    return box("ipco", payload);
}

struct Extent {
    uint64_t offset, length;
};
// One row of the item location table. Method 0 counts offsets from the start of the file and 1
// from the idat box; reference 0 means the data lies in this same file.
struct Item {
    uint32_t id;
    uint16_t method = 0;
    uint16_t reference = 0;
    std::vector<Extent> extents;
};
// Item locations with 4-byte offsets and lengths and no base offset.
Bytes iloc(uint8_t version, const std::vector<Item>& items) {
    // The four half-bytes give field widths: 4 for offsets, 4 for lengths, 0 for the base offset
    // and 0 for the last one. A width of 0 means the field is absent, so none is written below.
    Bytes payload{0x44, 0x00};
    putBE(payload, items.size(), version == 2 ? 4 : 2);
    for (const auto& item : items) {
        putBE(payload, item.id, version == 2 ? 4 : 2);
        // The construction method exists from version 1 on; writing it for version 0 would shift
        // the fields behind it by two bytes.
        if (version >= 1) putBE(payload, item.method, 2);
        putBE(payload, item.reference, 2);
        putBE(payload, item.extents.size(), 2);
        for (const auto& e : item.extents) {
            putBE(payload, e.offset, 4);
            putBE(payload, e.length, 4);
        }
    }
    return fullBox("iloc", version, payload);
}
Bytes meta(std::initializer_list<Bytes> children) {
    Bytes payload;
    for (const auto& c : children) payload = cat({payload, c});
    return fullBox("meta", 0, payload);
}

// A small HEIC-shaped file whose one item lies in its mdat; `itemLength` may reach past the end.
Bytes heicFile(uint64_t extraLength = 0) {
    const Bytes head = ftyp("heic", {"mif1", "heic"});
    const Bytes mdatPayload(100, 0xAB);
    // Two passes: the item's offset depends on the metadata's size, which does not depend on it.
    auto metaWith = [&](uint64_t offset) {
        return meta({pitm(1), iinf({infe(2, 1, "hvc1"), infe(2, 2, "Exif")}),
                     box("iprp", cat({ipco({"hvcC", "ispe", "colr"}), box("ipma", Bytes(8, 0))})),
                     iloc(0, {Item{1, 0, 0, {{offset, 100 + extraLength}}}})});
    };
    // Fixed-width fields let a trial run with offset 0 give the final metadata size. Here that is
    // 24 bytes of ftyp + 188 of meta + 8 of mdat header = 220, and the 100 payload bytes end at
    // 320, exactly the file's length.
    const uint64_t offset = head.size() + metaWith(0).size() + 8;
    return cat({head, metaWith(offset), box("mdat", mdatPayload)});
}

std::optional<HEIFContainer> parse(const Bytes& b) { return HEIFContainer::read(b); }

}  // namespace

TEST(HEIFContainer, ReadsBrandsPrimaryTypeAndProperties) {
    const auto c = parse(heicFile());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->majorBrand, "heic");
    EXPECT_EQ(c->compatibleBrands, (std::vector<std::string>{"mif1", "heic"}));
    EXPECT_EQ(c->primaryItemType, "hvc1");
    EXPECT_EQ(c->propertyTypes, (std::set<std::string>{"hvcC", "ispe", "colr"}));
    EXPECT_TRUE(c->itemsPastEnd.empty());
    EXPECT_FALSE(c->metaPastEnd);
    EXPECT_FALSE(c->isIncomplete());
    EXPECT_TRUE(c->codesOnlyHEVC());

    // An item one byte longer than the file holds.
    const auto cut = parse(heicFile(1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->itemsPastEnd, std::vector<uint32_t>{1});
    EXPECT_TRUE(cut->isIncomplete());

    // The file-type box need not come first.
    const Bytes file = heicFile();
    // The 11 bytes put in front shift the real data but not the stored offset, so only brand and
    // type are compared. The item still ends at 320, inside the 331 bytes.
    const auto late = parse(cat({box("mdat", Bytes(3, 1)), file}));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->primaryItemType, "hvc1");
    EXPECT_EQ(late->majorBrand, "heic");
}

TEST(HEIFContainer, NoContainerWithoutFileTypeOrUsableMeta) {
    const Bytes head = ftyp("mif1", {});
    EXPECT_FALSE(parse({}));
    EXPECT_FALSE(parse(head));
    EXPECT_FALSE(parse(meta({})));
    // A meta box needs four bytes of version and flags after its 8-byte header. Declared sizes 8
    // to 11 leave 0 to 3 of them, while the empty box of 12 bytes further down is enough for a
    // container.
    for (uint32_t size : {8u, 9u, 10u, 11u}) {
        Bytes m = cat({be(size, 4), text("meta"), Bytes(size - 8, 0)});
        EXPECT_FALSE(parse(cat({head, m}))) << size;
    }
    const auto empty = parse(cat({head, meta({})}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->majorBrand, "mif1");
    EXPECT_FALSE(empty->primaryItemType);
    // A file-type box without a readable major brand (here: at the very end of the data) does not count.
    EXPECT_FALSE(parse(cat({meta({}), box("ftyp", Bytes(3, 0))})));
}

TEST(HEIFContainer, MetaCutShortIsStillReadToTheEndOfTheData) {
    Bytes file = cat({ftyp("heic", {}), meta({pitm(1), iinf({infe(2, 1, "hvc1")})})});
    // Declare the metadata box one byte longer than the file.
    const size_t metaAt = ftyp("heic", {}).size();
    const Bytes size = be(file.size() - metaAt + 1, 4);
    std::copy(size.begin(), size.end(), file.begin() + metaAt);
    const auto c = parse(file);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->metaPastEnd);
    EXPECT_TRUE(c->isIncomplete());
    EXPECT_EQ(c->primaryItemType, "hvc1");
}

TEST(HEIFContainer, BoxSizeRules) {
    const Bytes head = ftyp("heic", {});
    const Bytes m = meta({pitm(1), iinf({infe(2, 1, "grid")})});
    // Size 0: the box runs to the end of its walk.
    Bytes toEnd = m;
    // Only the four size bytes are cleared; type and content stay, so the primary type is still
    // found.
    std::fill(toEnd.begin(), toEnd.begin() + 4, 0);
    auto c = parse(cat({head, toEnd}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->primaryItemType, "grid");

    // Size 1: a 64-bit size follows; it must lie in [16, 2^62).
    auto large = [&](uint64_t size, const Bytes& payload) {
        return cat({be(1, 4), text("free"), be(size, 8), payload});
    };
    c = parse(cat({large(16 + 5, Bytes(5, 0)), head, m}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->primaryItemType, "grid");
    EXPECT_FALSE(parse(cat({head, large(15, {}), m})));
    EXPECT_FALSE(parse(cat({head, large(uint64_t{1} << 62, {}), m})));
    EXPECT_FALSE(parse(cat({head, cat({be(1, 4), text("free"), be(0, 4)})})));
    // Any other size below 8 ends the walk.
    EXPECT_FALSE(parse(cat({head, be(7, 4), text("free"), m})));
    // A box past the end of the data ends the walk too, after what was read.
    EXPECT_TRUE(parse(cat({head, m, be(4096, 4), text("mdat")})));
}

TEST(HEIFContainer, LaterBoxesReplaceEarlierOnes) {
    // Replacement holds at each level. The second ftyp and meta win over the first pair, pitm(3)
    // wins over pitm(2), and of two entries for item 3 the later "grid" wins over "jpeg". The
    // closing empty iloc also clears item 9, whose extent of a million bytes would otherwise be
    // listed as past the end.
    const auto c = parse(cat({ftyp("avif", {"avif"}), meta({pitm(1), iinf({infe(2, 1, "av01")})}),
                              ftyp("heix", {"mif1"}),
                              meta({pitm(2), iinf({infe(2, 2, "hvc1")}), pitm(3),
                                    iinf({infe(2, 3, "jpeg"), infe(3, 3, "grid")}),
                                    iloc(0, {Item{9, 0, 0, {{0, 1'000'000}}}}), iloc(0, {})})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->majorBrand, "heix");
    EXPECT_EQ(c->compatibleBrands, std::vector<std::string>{"mif1"});
    EXPECT_EQ(c->primaryItemType, "grid");
    EXPECT_TRUE(c->itemsPastEnd.empty());
}

TEST(HEIFContainer, OnlyItemsOfVersionTwoOrLaterHaveTypes) {
    for (uint8_t version : {0, 1}) {
        // In these older entries a name follows the protection index, so "hvc1" is a name here and
        // must not be taken for a type.
        const Bytes entry = fullBox("infe", version, cat({be(1, 2), be(0, 2), text("hvc1"), {0}}));
        const auto c = parse(cat({ftyp("heic", {}), meta({pitm(1), iinf({entry})})}));
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->primaryItemType) << int(version);
    }
    // Version 3 entries carry 32-bit identifiers; the primary item table of a version 1 pitm too.
    const auto c = parse(cat({ftyp("heic", {}),
                              meta({fullBox("pitm", 1, be(70'000, 4)), iinf({infe(3, 70'000, "hvc1")})})}));
    ASSERT_TRUE(c);
    // 70,000 does not fit in 16 bits; a reader that kept only the low half would look for item
    // 4,464.
    EXPECT_EQ(c->primaryItemType, "hvc1");
}

TEST(HEIFContainer, ItemLocationsJudgedAgainstTheData) {
    struct Case {
        const char* what;
        uint8_t version;
        Item item;
        bool past;
    };
    // Each file is ftyp + meta(iloc) + 64 bytes of mdat; N is computed below and the cases use offsets
    // relative to it through these markers.
    constexpr uint64_t atEnd = 1u << 31;  // replaced by N
    const Case cases[] = {
        {"ends exactly at the end", 0, Item{1, 0, 0, {{atEnd - 10, 10}}}, false},
        {"one byte further", 0, Item{1, 0, 0, {{atEnd - 10, 11}}}, true},
        {"second extent past", 2, Item{1, 0, 0, {{0, 1}, {atEnd, 1}}}, true},
        {"to the end from the end", 1, Item{1, 0, 0, {{atEnd, 0}}}, false},
        {"to the end from beyond", 1, Item{1, 0, 0, {{atEnd + 1, 0}}}, true},
        {"data in idat", 1, Item{1, 1, 0, {{atEnd + 500, 10}}}, false},
        {"another file", 1, Item{1, 0, 1, {{atEnd + 500, 10}}}, false},
        {"no extents", 0, Item{1, 0, 0, {}}, false},
    };
    for (const auto& c : cases) {
        // Turns a case's marker offsets into real ones for a file of n bytes. Offsets at or above
        // the marker become n plus the excess, those up to 100 below it become n minus the gap,
        // and small ones such as 0 stay. The marker is far larger than these files and still fits
        // the 4-byte field.
        auto build = [&](uint64_t n) {
            Item item = c.item;
            for (auto& e : item.extents)
                if (e.offset >= atEnd) e.offset = e.offset - atEnd + n;
                else if (e.offset >= atEnd - 100) e.offset = n - (atEnd - e.offset);
            return cat({ftyp("heic", {}), meta({iloc(c.version, {item})}), box("mdat", Bytes(64, 0))});
        };
        // The length does not depend on the offsets, so a build with n = 0 measures it. With one
        // version 0 extent it is 16 + 42 + 72 = 130: an offset of 120 with length 10 ends at 130
        // and passes, with length 11 it ends at 131. Length 0 means up to the end of the file, so
        // only an offset beyond 130 is past.
        const uint64_t n = build(0).size();
        const auto container = parse(build(n));
        ASSERT_TRUE(container) << c.what;
        EXPECT_EQ(container->itemsPastEnd, c.past ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}) << c.what;
    }
}

TEST(HEIFContainer, UnreadableItemLocationsGiveNoList) {
    const Bytes head = ftyp("heic", {});
    // Version 3 is not understood.
    auto c = parse(cat({head, meta({fullBox("iloc", 3, Bytes{0x44, 0, 0, 1, 0, 1, 0, 0, 0, 1})})}));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->itemsPastEnd.empty());

    // Two items, one past the end, but the second's extent fields run past the data: no list at all.
    Bytes table = iloc(0, {Item{1, 0, 0, {{1'000'000, 1}}}, Item{2, 0, 0, {{0, 1}}}});
    // Cuts into the second item's 4-byte length. The first item was already readable and past the
    // end, so an empty list shows that a partly read table is dropped as a whole.
    table.resize(table.size() - 3);
    c = parse(cat({head, meta({table})}));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->itemsPastEnd.empty());

    // The reading is bounded by the data, not by the box: a box declared too short still reads on.
    Bytes shortBox = iloc(0, {Item{7, 0, 0, {{1'000'000, 1}}}});
    // 12 bytes cover just the header, version and flags, which places the whole table outside the
    // declared box.
    const Bytes declared = be(12, 4);
    std::copy(declared.begin(), declared.end(), shortBox.begin());
    c = parse(cat({head, meta({shortBox})}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->itemsPastEnd, std::vector<uint32_t>{7});
}

TEST(HEIFContainer, CodingConfigurations) {
    struct Case {
        std::vector<std::vector<std::string>> containers;
        bool onlyHEVC;
    };
    // At least one hvcC is required and av1C or uncC spoils the answer. Unlike the boxes that
    // replace earlier ones, property containers add up, so an hvcC in the second one counts just
    // as an uncC there does.
    const Case cases[] = {
        {{{"hvcC", "ispe", "colr"}}, true},
        {{{"hvcC", "av1C"}}, false},
        {{{"ispe"}}, false},
        {{{"av1C"}}, false},
        {{{"hvcC"}, {"uncC"}}, false},  // several property containers all count
        {{{"ispe"}, {"hvcC"}}, true},
    };
    for (const auto& c : cases) {
        Bytes containers;
        for (const auto& types : c.containers) {
            Bytes payload;
            for (const auto& t : types) payload = cat({payload, box(t, {})});
            containers = cat({containers, box("ipco", payload)});
        }
        const auto container = parse(cat({ftyp("heic", {}), meta({box("iprp", containers)})}));
        ASSERT_TRUE(container);
        EXPECT_EQ(container->codesOnlyHEVC(), c.onlyHEVC) << c.containers.size();
    }
}

TEST(HEIFDecoderLog, DamageNeedsAWarningOrErrorAndASign) {
    struct Case {
        const char* log;
        bool damaged;
    };
    // A line needs both a warning or error word and a sign of damage, in upper or lower case.
    // "truncated" has no such word in front, and "error: out of memory" has the word but tells
    // nothing about the data.
    const Case cases[] = {
        {"WARNING: Unexpected End Of File\n", true},
        {"Error: image data is CORRUPT", true},
        {"warning: tile outside of file bounds", true},
        {"could not decode: Error decoding", true},
        {"error: decoding error in slice", true},
        {"truncated", false},
        {"error: out of memory", false},
        {"", false},
        {"all fine", false},
    };
    for (const auto& c : cases) EXPECT_EQ(heifdecoderlog::reportsDamage(c.log), c.damaged) << c.log;
}

TEST(HEIFContainer, FormatFromTypeIdentifier) {
    // Sets the property types directly, without bytes or parsing, since these are what decides
    // between the HEIF cases.
    auto withProperties = [](std::initializer_list<std::string> types) {
        HEIFContainer c;
        c.propertyTypes = types;
        return std::optional<HEIFContainer>(c);
    };
    struct Case {
        const char* uti;
        std::optional<HEIFContainer> heif;
        std::optional<ImageFormat> format;
    };
    // "public.heif" names a family, so it becomes HEIC only when a container is given and codes
    // only HEVC. "public.heic" is decided by the identifier alone, even with av1C inside.
    // Identifiers are compared with case, unlike file extensions.
    const Case cases[] = {
        {"public.heif", std::nullopt, std::nullopt},
        {"public.heif", withProperties({"hvcC"}), ImageFormat::heic},
        {"public.heif", withProperties({"hvcC", "av1C"}), std::nullopt},
        {"public.heif", withProperties({"av1C"}), std::nullopt},
        {"public.heif", withProperties({}), std::nullopt},
        {"public.heic", withProperties({"av1C"}), ImageFormat::heic},
        {"public.heic", std::nullopt, ImageFormat::heic},
        {"public.HEIC", std::nullopt, std::nullopt},
        {"image/png", std::nullopt, std::nullopt},
        {"public.png", std::nullopt, ImageFormat::png},
    };
    for (const auto& c : cases) EXPECT_EQ(imageformat::fromUTI(c.uti, c.heif), c.format) << c.uti;
}

}  // namespace zendry
