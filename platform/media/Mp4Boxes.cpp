#include "platform/media/Mp4Boxes.hpp"

#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::platform::mp4boxes {
namespace {

using Bytes = std::span<const uint8_t>;

uint32_t be32(Bytes b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint64_t be64(Bytes b, size_t at) { return (uint64_t{be32(b, at)} << 32) | be32(b, at + 4); }

struct Box {
    std::string type;
    Bytes payload;
};

// The child boxes of a payload; a box whose size runs past the payload ends the list.
std::vector<Box> children(Bytes data) {
    std::vector<Box> boxes;
    size_t at = 0;
    while (data.size() - at >= 8) {
        uint64_t size = be32(data, at);
        size_t header = 8;
        if (size == 1) {
            if (data.size() - at < 16) break;
            size = be64(data, at + 8);
            header = 16;
        } else if (size == 0) {
            size = data.size() - at;
        }
        if (size < header || size > data.size() - at) break;
        boxes.push_back({std::string(reinterpret_cast<const char*>(data.data() + at + 4), 4),
                         data.subspan(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

const Box* child(const std::vector<Box>& boxes, const char* type) {
    for (const auto& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

// The time scale of an 'mvhd' or 'mdhd' payload (both put it after the two dates).
std::optional<uint32_t> timescale(Bytes p) {
    if (p.size() < 4) return std::nullopt;
    const size_t at = p[0] == 1 ? 4 + 16 : 4 + 8;
    if (p.size() < at + 4) return std::nullopt;
    return be32(p, at);
}

std::vector<EditEntry> editList(Bytes p) {
    std::vector<EditEntry> edits;
    if (p.size() < 8) return edits;
    const bool wide = p[0] == 1;
    const size_t entrySize = wide ? 20 : 12;
    const uint64_t count = be32(p, 4);
    for (uint64_t i = 0; i < count && 8 + (i + 1) * entrySize <= p.size(); ++i) {
        const size_t at = 8 + static_cast<size_t>(i) * entrySize;
        EditEntry e;
        if (wide) {
            const uint64_t duration = be64(p, at);
            e.segmentDuration = duration > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(duration);
            e.mediaTime = static_cast<int64_t>(be64(p, at + 8));
        } else {
            e.segmentDuration = be32(p, at);
            e.mediaTime = static_cast<int32_t>(be32(p, at + 4));
        }
        const size_t rateAt = at + (wide ? 16 : 8);
        const auto whole = static_cast<int16_t>((p[rateAt] << 8) | p[rateAt + 1]);
        const auto fraction = static_cast<uint16_t>((p[rateAt + 2] << 8) | p[rateAt + 3]);
        e.mediaRate = whole + fraction / 65536.0;
        edits.push_back(e);
    }
    return edits;
}

std::vector<std::string> sampleEntries(Bytes stsd) {
    if (stsd.size() < 8) return {};
    std::vector<std::string> names;
    for (const auto& entry : children(stsd.subspan(8))) names.push_back(entry.type);
    return names;
}

TrackBoxes track(Bytes trak) {
    TrackBoxes t;
    const auto boxes = children(trak);
    if (const Box* tkhd = child(boxes, "tkhd"); tkhd && tkhd->payload.size() >= 4) {
        const size_t at = tkhd->payload[0] == 1 ? 4 + 16 : 4 + 8;
        if (tkhd->payload.size() >= at + 4) t.trackId = be32(tkhd->payload, at);
    }
    if (const Box* edts = child(boxes, "edts"))
        if (const auto inner = children(edts->payload); const Box* elst = child(inner, "elst"))
            t.edits = editList(elst->payload);
    if (const Box* mdia = child(boxes, "mdia")) {
        const auto media = children(mdia->payload);
        if (const Box* mdhd = child(media, "mdhd")) t.mediaTimescale = timescale(mdhd->payload).value_or(0);
        if (const Box* hdlr = child(media, "hdlr"); hdlr && hdlr->payload.size() >= 12)
            t.handler = std::string(reinterpret_cast<const char*>(hdlr->payload.data() + 8), 4);
        if (const Box* minf = child(media, "minf"))
            if (const auto info = children(minf->payload); const Box* stbl = child(info, "stbl"))
                if (const auto table = children(stbl->payload); const Box* stsd = child(table, "stsd"))
                    t.sampleEntries = sampleEntries(stsd->payload);
    }
    return t;
}

MovieBoxes movie(Bytes moov) {
    MovieBoxes m;
    for (const auto& b : children(moov)) {
        if (b.type == "mvhd") m.movieTimescale = timescale(b.payload).value_or(0);
        if (b.type == "trak") m.tracks.push_back(track(b.payload));
    }
    return m;
}

// Walks the top-level box headers of a file; `visit` gets (type, offset, size, header length) and says
// whether to go on. False when the walk ended on a broken box.
template <typename Visit>
bool walk(int fd, uint64_t fileSize, Visit visit) {
    uint64_t offset = 0;
    while (true) {
        if (fileSize < 8 || offset > fileSize - 8) return false;
        uint8_t head[16];
        const std::optional<size_t> got = readFullyAt(fd, offset, head, sizeof head);
        if (!got || *got < 8) return false;
        const Bytes h(head, *got);
        uint64_t size = be32(h, 0);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        uint64_t header = 8;
        if (size == 1) {
            if (*got < 16) {
                size = 1;
            } else {
                size = be64(h, 8);
                header = 16;
            }
        }
        if (!visit(type, offset, size, header)) return true;
        if (size == 0) return false;
        if (size > std::numeric_limits<uint64_t>::max() - offset) return false;
        offset += size;
    }
}

}  // namespace

std::optional<MovieBoxes> read(Bytes file) {
    for (const auto& b : children(file))
        if (b.type == "moov") return movie(b.payload);
    return std::nullopt;
}

std::optional<MovieBoxes> read(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    std::optional<MovieBoxes> found;
    walk(fd.get(), fileSize, [&](const std::string& type, uint64_t offset, uint64_t size, uint64_t header) {
        if (type != "moov") return true;
        constexpr uint64_t limit = 256ull << 20;
        if (size < header || size > fileSize - offset || size > limit) return false;
        std::vector<uint8_t> payload(static_cast<size_t>(size - header));
        if (readFullyAt(fd.get(), offset + header, payload.data(), payload.size()) == payload.size())
            found = movie(payload);
        return false;
    });
    return found;
}

bool movieBoxPrecedesData(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0) return false;
    bool moovFirst = false;
    walk(fd.get(), static_cast<uint64_t>(st.st_size), [&](const std::string& type, uint64_t, uint64_t, uint64_t) {
        if (type == "moov") moovFirst = true;
        return type != "moov" && type != "mdat";
    });
    return moovFirst;
}

}  // namespace zendry::platform::mp4boxes
