#include "platform/image/heif/HeifBoxes.hpp"

#include <cstring>
#include <optional>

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

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (std::memcmp(b.type, type, 4) == 0) return &b;
    return nullptr;
}

}  // namespace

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
                e.take(v == 2 ? 2 : 4);  // item id
                e.take(2);               // protection index
                if (e.ok && e.at + 4 <= e.n && std::memcmp(e.p + e.at, "tmap", 4) == 0) facts.hasToneMapItem = true;
            }
        }
    }

    const Box* iprp = find(inMeta, "iprp");
    if (!iprp || !primary) return facts;
    const std::vector<Box> inIprp = children(iprp->body, iprp->size);
    const Box* ipco = find(inIprp, "ipco");
    if (!ipco) return facts;
    const std::vector<Box> properties = children(ipco->body, ipco->size);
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
                if (!r.ok || item != *primary || index == 0 || index > properties.size()) continue;
                const Box& prop = properties[index - 1];
                if (std::memcmp(prop.type, "irot", 4) == 0 && prop.size >= 1) {
                    facts.primaryTransforms.push_back(HeifTransform{false, prop.body[0] & 3, false});
                } else if (std::memcmp(prop.type, "imir", 4) == 0 && prop.size >= 1) {
                    // mode 1 exchanges left and right, mode 0 top and bottom.
                    facts.primaryTransforms.push_back(HeifTransform{true, 0, (prop.body[0] & 1) == 1});
                }
            }
        }
    }
    return facts;
}

}  // namespace zendry::platform::heif
