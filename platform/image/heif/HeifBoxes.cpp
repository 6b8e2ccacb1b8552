#include "platform/image/heif/HeifBoxes.hpp"

#include "platform/image/Bitmap.hpp"

#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace zendry::platform::heif {

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    uint64_t take(int bytes) {
        if (!ok || at + bytes > n) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p[at++];
        return v;
    }
};

struct Box {
    char type[4];
    const uint8_t* body;
    size_t size;
};

// The boxes directly inside a span, stopping at the first one that does not fit.
std::vector<Box> children(const uint8_t* p, size_t n) {
    std::vector<Box> out;
    size_t at = 0;
    while (at + 8 <= n && out.size() < 100000) {
        uint64_t size = (uint64_t(p[at]) << 24) | (uint64_t(p[at + 1]) << 16) | (uint64_t(p[at + 2]) << 8) | p[at + 3];
        size_t header = 8;
        if (size == 1) {
            if (at + 16 > n) break;
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | p[at + 8 + i];
            header = 16;
        } else if (size == 0) {
            size = n - at;
        }
        if (size < header || size > n - at) break;
        Box b;
        std::memcpy(b.type, p + at + 4, 4);
        b.body = p + at + header;
        b.size = static_cast<size_t>(size - header);
        out.push_back(b);
        at += static_cast<size_t>(size);
    }
    return out;
}

// Bits of a NAL unit's payload, emulation-prevention bytes removed.
struct BitReader {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    bool ok = true;
    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit >= bytes.size() * 8) {
                ok = false;
                return 0;
            }
            v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
            ++bit;
        }
        return v;
    }
    void skip(size_t n) {
        if (n > bytes.size() * 8 - std::min(bit, bytes.size() * 8)) ok = false;
        else bit += n;
    }
    // Exp-Golomb ue(v); anything past 31 leading zeros is no real size.
    uint32_t ue() {
        int zeros = 0;
        while (ok && bits(1) == 0) {
            if (++zeros > 31) {
                ok = false;
                return 0;
            }
        }
        if (!ok) return 0;
        const uint64_t value = (uint64_t{1} << zeros) - 1 + bits(zeros);
        if (value > 0xFFFFFFFFu) ok = false;
        return static_cast<uint32_t>(value);
    }
};

// The byte count of each NAL unit's length in the item's data (1, 2 or 4), from the record head.
std::optional<int> nalLengthSize(const Box& hvcC) {
    if (hvcC.size < 22) return std::nullopt;
    const int size = (hvcC.body[21] & 3) + 1;
    if (size == 3) return std::nullopt;
    return size;
}

// The 22-byte record head, then arrays of NAL units; the size of every sequence parameter set in them. The
// decoder takes each by its own NAL type, whatever array it sits in, and the last one wins, so all count.
std::vector<std::pair<uint32_t, uint32_t>> codedSizesOfHvcC(const Box& hvcC) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    Reader r{hvcC.body, hvcC.size};
    r.at = 22;
    const uint64_t arrays = r.take(1);
    for (uint64_t a = 0; a < arrays && r.ok; ++a) {
        r.take(1);  // the array's type, which the decoder does not go by
        const uint64_t count = r.take(2);
        for (uint64_t k = 0; k < count && r.ok; ++k) {
            const uint64_t length = r.take(2);
            if (!r.ok || length > r.n - r.at) return sizes;
            const std::span<const uint8_t> nal{r.p + r.at, static_cast<size_t>(length)};
            if (nal.size() >= 2 && ((nal[0] >> 1) & 0x3F) == 33)
                if (const auto coded = hevcCodedSize(nal)) sizes.push_back(*coded);
            r.at += static_cast<size_t>(length);
        }
    }
    return sizes;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (std::memcmp(b.type, type, 4) == 0) return &b;
    return nullptr;
}

// An item's data as the decoder is handed it: its extents, in the file or in the 'idat' box, in order.
struct ItemData {
    std::vector<std::span<const uint8_t>> extents;
    bool located = true;   // false when some extent lies outside what it refers to, or its kind is unknown
    uint64_t bytes = 0;
};

std::map<uint64_t, ItemData> itemLocations(const Box& iloc, const Box* idat, std::span<const uint8_t> file) {
    std::map<uint64_t, ItemData> out;
    Reader r{iloc.body, iloc.size};
    const uint64_t version = r.take(1);
    r.take(3);
    const uint64_t sizes = r.take(1);
    const uint64_t moreSizes = r.take(1);
    const int offsetSize = static_cast<int>(sizes >> 4), lengthSize = static_cast<int>(sizes & 15);
    const int baseSize = static_cast<int>(moreSizes >> 4), indexSize = version >= 1 ? static_cast<int>(moreSizes & 15) : 0;
    for (const int size : {offsetSize, lengthSize, baseSize, indexSize})
        if (size > 8) return out;
    const uint64_t count = r.take(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count && r.ok; ++i) {
        const uint64_t id = r.take(version < 2 ? 2 : 4);
        const uint64_t method = version >= 1 ? (r.take(2) & 15) : 0;
        r.take(2);  // data reference index
        const uint64_t base = r.take(baseSize);
        const uint64_t extents = r.take(2);
        ItemData& item = out[id];
        std::span<const uint8_t> from;
        if (method == 0) from = file;
        else if (method == 1 && idat) from = {idat->body, idat->size};
        else item.located = false;
        for (uint64_t e = 0; e < extents && r.ok; ++e) {
            r.take(indexSize);
            const uint64_t offset = r.take(offsetSize);
            uint64_t length = r.take(lengthSize);
            if (!r.ok || !item.located) continue;
            const uint64_t at = base + offset;
            if (at < base || at > from.size()) {
                item.located = false;
                continue;
            }
            if (length == 0) length = from.size() - at;  // a zero length reaches the end
            if (length > from.size() - at) {
                item.located = false;
                continue;
            }
            item.extents.push_back(from.subspan(static_cast<size_t>(at), static_cast<size_t>(length)));
            item.bytes += length;
        }
    }
    if (!r.ok) out.clear();
    return out;
}

// The picture sizes of every readable sequence parameter set in an HEVC item's data (NAL units after a
// length of `lengthSize` bytes), which the decoder takes as readily as the one in the configuration.
std::vector<std::pair<uint32_t, uint32_t>> inBandCodedSizes(const ItemData& item, int lengthSize) {
    std::vector<uint8_t> joined;
    std::span<const uint8_t> data;
    if (item.extents.size() == 1) {
        data = item.extents.front();
    } else {
        for (const auto& extent : item.extents) joined.insert(joined.end(), extent.begin(), extent.end());
        data = joined;
    }
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    size_t at = 0;
    while (at + static_cast<size_t>(lengthSize) <= data.size()) {
        uint64_t length = 0;
        for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[at + static_cast<size_t>(i)];
        at += static_cast<size_t>(lengthSize);
        if (length > data.size() - at) break;
        const auto nal = data.subspan(at, static_cast<size_t>(length));
        if (nal.size() >= 2 && ((nal[0] >> 1) & 0x3F) == 33)
            if (const auto coded = hevcCodedSize(nal)) sizes.push_back(*coded);
        at += static_cast<size_t>(length);
    }
    return sizes;
}

// The canvas of a grid ('grid') or an overlay ('iovl') from its data, which the decoder allocates whatever
// the item's 'ispe' says.
std::optional<std::pair<uint64_t, uint64_t>> canvasSize(const ItemData& item, bool overlay) {
    // The head is all that is read: at most 22 bytes.
    std::vector<uint8_t> data;
    for (const auto& extent : item.extents) {
        if (data.size() >= 22) break;
        data.insert(data.end(), extent.begin(), extent.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(extent.size(), 22)));
    }
    Reader r{data.data(), data.size()};
    r.take(1);  // version
    const uint64_t flags = r.take(1);
    if (overlay) r.take(8);  // the fill colour
    else r.take(2);          // rows and columns less one
    const int side = (flags & 1) ? 4 : 2;
    const uint64_t w = r.take(side), h = r.take(side);
    if (!r.ok) return std::nullopt;
    return std::make_pair(w, h);
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> hevcCodedSize(std::span<const uint8_t> sps) {
    if (sps.size() < 3) return std::nullopt;
    BitReader b;
    for (size_t i = 2, zeros = 0; i < sps.size(); ++i) {
        if (zeros >= 2 && sps[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = sps[i] == 0 ? zeros + 1 : 0;
        b.bytes.push_back(sps[i]);
    }
    b.bits(4);  // video parameter set id
    const uint32_t subLayers = b.bits(3);
    b.bits(1);
    b.skip(88 + 8);  // general profile, tier and level
    std::vector<std::pair<bool, bool>> present;
    for (uint32_t i = 0; i < subLayers; ++i) {
        const bool profile = b.bits(1) != 0;
        present.emplace_back(profile, b.bits(1) != 0);
    }
    if (subLayers > 0) b.skip(2 * (8 - subLayers));
    for (const auto& [profile, level] : present) b.skip((profile ? 88 : 0) + (level ? 8 : 0));
    b.ue();  // sequence parameter set id
    if (b.ue() == 3) b.bits(1);  // 4:4:4 with separate colour planes
    const uint32_t width = b.ue();
    const uint32_t height = b.ue();
    if (!b.ok) return std::nullopt;
    return std::make_pair(width, height);
}

BoxFacts readBoxFacts(std::span<const uint8_t> bytes) {
    BoxFacts facts;
    const std::vector<Box> top = children(bytes.data(), bytes.size());
    const Box* meta = find(top, "meta");
    if (!meta || meta->size < 4) return facts;
    const std::vector<Box> inMeta = children(meta->body + 4, meta->size - 4);  // after version and flags

    std::optional<uint32_t> primary;
    if (const Box* pitm = find(inMeta, "pitm")) {
        Reader r{pitm->body, pitm->size};
        const uint64_t version = r.take(1);
        r.take(3);
        const uint64_t id = r.take(version == 0 ? 2 : 4);
        if (r.ok) primary = static_cast<uint32_t>(id);
    }

    std::map<uint64_t, std::string> itemTypes;
    if (const Box* iinf = find(inMeta, "iinf")) {
        Reader r{iinf->body, iinf->size};
        const uint64_t version = r.take(1);
        r.take(3);
        r.take(version == 0 ? 2 : 4);
        if (r.ok) {
            for (const Box& infe : children(iinf->body + r.at, iinf->size - r.at)) {
                if (std::memcmp(infe.type, "infe", 4) != 0) continue;
                Reader e{infe.body, infe.size};
                const uint64_t v = e.take(1);
                e.take(3);
                if (v < 2) continue;
                const uint64_t id = e.take(v == 2 ? 2 : 4);
                e.take(2);  // protection index
                if (!e.ok || e.at + 4 > e.n) continue;
                itemTypes[id] = std::string(reinterpret_cast<const char*>(e.p + e.at), 4);
                if (std::memcmp(e.p + e.at, "tmap", 4) == 0) facts.hasToneMapItem = true;
            }
        }
    }

    const Box* iprp = find(inMeta, "iprp");
    if (!iprp || !primary) return facts;
    const std::vector<Box> inIprp = children(iprp->body, iprp->size);
    const Box* ipco = find(inIprp, "ipco");
    if (!ipco) return facts;
    const std::vector<Box> properties = children(ipco->body, ipco->size);
    struct Extents {
        std::optional<std::pair<uint32_t, uint32_t>> declared;
        std::vector<std::pair<uint32_t, uint32_t>> coded;
        std::optional<int> lengthSize;
    };
    std::map<uint64_t, Extents> items;
    for (const Box& ipma : inIprp) {
        if (std::memcmp(ipma.type, "ipma", 4) != 0) continue;
        Reader r{ipma.body, ipma.size};
        const uint64_t version = r.take(1);
        const uint64_t flags = r.take(3);
        const uint64_t entries = r.take(4);
        for (uint64_t i = 0; i < entries && r.ok; ++i) {
            const uint64_t item = r.take(version < 1 ? 2 : 4);
            const uint64_t count = r.take(1);
            for (uint64_t k = 0; k < count && r.ok; ++k) {
                const uint64_t raw = r.take((flags & 1) ? 2 : 1);
                const uint64_t index = (flags & 1) ? (raw & 0x7FFF) : (raw & 0x7F);
                if (!r.ok || index == 0 || index > properties.size()) continue;
                const Box& prop = properties[index - 1];
                if (std::memcmp(prop.type, "ispe", 4) == 0) {
                    Reader e{prop.body, prop.size};
                    e.take(4);  // version and flags
                    const auto w = static_cast<uint32_t>(e.take(4));
                    const auto h = static_cast<uint32_t>(e.take(4));
                    if (e.ok) items[item].declared = std::make_pair(w, h);
                } else if (std::memcmp(prop.type, "hvcC", 4) == 0) {
                    // A size that cannot be read is left to the decoder, which refuses such a stream itself.
                    for (const auto& coded : codedSizesOfHvcC(prop)) items[item].coded.push_back(coded);
                    items[item].lengthSize = nalLengthSize(prop);
                }
                if (item != *primary) continue;
                if (std::memcmp(prop.type, "irot", 4) == 0 && prop.size >= 1) {
                    facts.primaryTransforms.push_back(HeifTransform{false, prop.body[0] & 3, false});
                } else if (std::memcmp(prop.type, "imir", 4) == 0 && prop.size >= 1) {
                    // mode 1 exchanges left and right, mode 0 top and bottom.
                    facts.primaryTransforms.push_back(HeifTransform{true, 0, (prop.body[0] & 1) == 1});
                }
            }
        }
    }
    // Coding blocks pad a picture by less than 64 samples on each side.
    constexpr uint64_t kPadding = 64;
    const auto beyond = [](std::pair<uint64_t, uint64_t> size, const std::optional<std::pair<uint32_t, uint32_t>>& declared,
                           uint64_t padding) {
        const auto [w, h] = size;
        return w * h > static_cast<uint64_t>(kMaxDecodePixels) || !declared || w > declared->first + padding ||
               h > declared->second + padding;
    };
    const Box* iloc = find(inMeta, "iloc");
    const std::map<uint64_t, ItemData> locations =
        iloc ? itemLocations(*iloc, find(inMeta, "idat"), bytes) : std::map<uint64_t, ItemData>{};
    for (const auto& [item, e] : items) {
        for (const auto& coded : e.coded)
            if (beyond(coded, e.declared, kPadding)) facts.codedBeyondExtent = true;
        const auto located = locations.find(item);
        if (located == locations.end() || !located->second.located) continue;
        // Data that is larger than the file repeats its bytes: no real item is made so.
        if (located->second.bytes > bytes.size()) facts.codedBeyondExtent = true;
        else if (e.lengthSize)
            for (const auto& coded : inBandCodedSizes(located->second, *e.lengthSize))
                if (beyond(coded, e.declared, kPadding)) facts.codedBeyondExtent = true;
    }
    // A derived image's canvas is allocated from its own data: never larger than its 'ispe' says.
    for (const auto& [item, type] : itemTypes) {
        if (type != "grid" && type != "iovl") continue;
        const auto located = locations.find(item);
        if (located == locations.end() || !located->second.located) continue;
        const auto canvas = canvasSize(located->second, type == "iovl");
        if (!canvas) continue;
        const auto e = items.find(item);
        const auto declared = e == items.end() ? std::nullopt : e->second.declared;
        if (declared ? beyond(*canvas, declared, 0)
                     : canvas->first * canvas->second > static_cast<uint64_t>(kMaxDecodePixels))
            facts.codedBeyondExtent = true;
    }
    return facts;
}

}  // namespace zendry::platform::heif
