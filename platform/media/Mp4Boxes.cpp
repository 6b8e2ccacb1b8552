/*
 * Reads the box tree of an MP4 or MOV file and checks whether its sample tables point into the
 * media data. Both read functions go through the top-level boxes, note the 'mdat' ranges and take
 * the payload of the first 'moov', then hand both to movie, which calls track for each 'trak'. The
 * parsers work on views into that payload, so its bytes must outlive them. Table walks stop at the
 * end of the payload whatever count the file states, so a damaged table gives partial facts.
 */
#include "platform/media/Mp4Boxes.hpp"

#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zendry::platform::mp4boxes {
namespace {

using Bytes = std::span<const uint8_t>;

// Big-endian, as the format stores its numbers. Nothing is checked here: the caller must know that
// four bytes exist from `at` on.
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
        // Size 1 means that the real size follows in 64 bits, which makes the header 16 bytes;
        // size 0 means that the box runs to the end of the payload.
        if (size == 1) {
            if (data.size() - at < 16) break;
            size = be64(data, at + 8);
            header = 16;
        } else if (size == 0) {
            size = data.size() - at;
        }
        // A size below the header would wrap the payload length, and a 64-bit size of 0 would keep
        // the loop in place for ever.
        if (size < header || size > data.size() - at) break;
        boxes.push_back({std::string(reinterpret_cast<const char*>(data.data() + at + 4), 4),
                         data.subspan(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

// The first match, or null. The pointer is into `boxes`, so the caller must keep that vector while
// using it.
const Box* child(const std::vector<Box>& boxes, const char* type) {
    for (const auto& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

// The time scale of an 'mvhd' or 'mdhd' payload (both put it after the two dates).
std::optional<uint32_t> timescale(Bytes p) {
    if (p.size() < 4) return std::nullopt;
    // After 4 bytes of version and flags come two dates, 64-bit in version 1 and 32-bit otherwise,
    // so the time scale is at 20 or 12.
    const size_t at = p[0] == 1 ? 4 + 16 : 4 + 8;
    if (p.size() < at + 4) return std::nullopt;
    return be32(p, at);
}

// Entries are 8 + 8 + 4 bytes in version 1 and 4 + 4 + 4 otherwise. Only whole ones are read: a
// count of 5 in a 32-byte version 0 payload gives (32 - 8) / 12 = 2 edits.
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
            // A duration too large for the signed field becomes -1.
            e.segmentDuration = duration > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(duration);
            e.mediaTime = static_cast<int64_t>(be64(p, at + 8));
        } else {
            e.segmentDuration = be32(p, at);
            // The signed cast keeps 0xFFFFFFFF as -1, the mark of an empty edit, where it would
            // otherwise become 4,294,967,295.
            e.mediaTime = static_cast<int32_t>(be32(p, at + 4));
        }
        const size_t rateAt = at + (wide ? 16 : 8);
        // 16.16 fixed point with only the whole part signed: 0x0001 and 0x8000 give 1 + 0.5 = 1.5.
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
    // Skips version, flags and the entry count. The count is not used, since the entries are boxes
    // and their own sizes mark them off.
    for (const auto& entry : children(stsd.subspan(8))) names.push_back(entry.type);
    return names;
}

// The payload of a top-level 'mdat': [start, end) in the file.
struct DataRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// The payload of an 'mdat' found at `offset`: to the end of the file for a size of 0, and cut at the end
// of the file for a box that runs past it.
DataRange dataRange(uint64_t offset, uint64_t size, uint64_t header, uint64_t fileSize) {
    const uint64_t start = std::min(offset + header, fileSize);
    // In a file of 400 bytes, a box at 100 that claims 500 ends at 400. Comparing with the bytes
    // left keeps offset + size from overflowing; `offset` must lie within the file.
    const uint64_t end = size == 0 || size > fileSize - offset ? fileSize : offset + size;
    // A size smaller than its header would end before the start, so it becomes an empty range.
    return {start, std::max(start, end)};
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
uint64_t saturatingMultiply(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// The media header's duration: after the dates and the time scale, 32 bits in version 0, 64 in version 1.
std::optional<uint64_t> mediaDuration(Bytes p) {
    if (p.size() < 4) return std::nullopt;
    // The duration is at 4 + 8 + 8 + 4 = 24 in version 1 and at 4 + 4 + 4 + 4 = 16 otherwise. All
    // bits set means unknown in both.
    if (p[0] == 1) {
        if (p.size() < 32) return std::nullopt;
        const uint64_t d = be64(p, 24);
        return d == UINT64_MAX ? std::nullopt : std::optional<uint64_t>(d);
    }
    if (p.size() < 20) return std::nullopt;
    const uint32_t d = be32(p, 16);
    return d == UINT32_MAX ? std::nullopt : std::optional<uint64_t>(d);
}

// Adds up count × duration over the runs of the table: 100 samples of 512 ticks and 1 of 256 make
// 51,456. A sum too large stays at the maximum and does not wrap.
uint64_t sampleTicks(Bytes stts) {
    if (stts.size() < 8) return 0;
    uint64_t total = 0;
    const uint64_t count = be32(stts, 4);
    for (uint64_t i = 0; i < count && 8 + (i + 1) * 8 <= stts.size(); ++i) {
        const size_t at = 8 + static_cast<size_t>(i) * 8;
        total = saturatingAdd(total, saturatingMultiply(be32(stts, at), be32(stts, at + 4)));
    }
    return total;
}

// Walks the chunks that the sample-to-chunk, size and offset tables describe; true when one of them lies
// outside every media-data range. Tables that stop early are read as far as they go, as a reader would.
bool samplesOutside(Bytes stsc, Bytes stsz, Bytes offsets, bool wideOffsets, const std::vector<DataRange>& data) {
    // Tables too short for their fixed fields prove nothing, so they do not count as outside.
    if (stsz.size() < 12 || stsc.size() < 8 || offsets.size() < 8) return false;
    // A size other than 0 holds for every sample and no list of sizes is used. With 0, the stated
    // count is limited to the 4-byte sizes present.
    const uint64_t constantSize = be32(stsz, 4);
    uint64_t samples = be32(stsz, 8);
    if (constantSize == 0) samples = std::min<uint64_t>(samples, (stsz.size() - 12) / 4);
    const size_t offsetBytes = wideOffsets ? 8 : 4;
    const uint64_t chunks = std::min<uint64_t>(be32(offsets, 4), (offsets.size() - 8) / offsetBytes);
    const uint64_t entries = std::min<uint64_t>(be32(stsc, 4), (stsc.size() - 8) / 12);
    auto inside = [&](uint64_t start, uint64_t bytes) {
        // The whole chunk must fit in one range. Testing start <= r.end first keeps r.end - start
        // from wrapping.
        for (const auto& r : data)
            if (start >= r.start && start <= r.end && bytes <= r.end - start) return true;
        return false;
    };
    uint64_t sample = 0;
    // Each chunk is walked once at most: entries that overlap or go back start after the last chunk walked,
    // and no entry reaches past the offset table, whatever its neighbour's first chunk says.
    uint64_t nextChunk = 1;
    // An entry holds from its first chunk up to the one before the next entry's. With entries
    // (first 1, 3 per chunk) and (first 3, 2 per chunk), 4 chunks and 9 samples, the chunks take
    // 3, 3, 2 and 1.
    for (uint64_t e = 0; e < entries && sample < samples; ++e) {
        const size_t at = 8 + static_cast<size_t>(e) * 12;
        // Chunks count from 1. As nextChunk is at least 1, a stored 0 is raised too, and chunk - 1
        // below cannot wrap.
        const uint64_t first = std::max<uint64_t>(be32(stsc, at), nextChunk);
        uint64_t last = chunks;
        if (e + 1 < entries) {
            const uint64_t followingFirst = be32(stsc, at + 12);
            last = followingFirst == 0 ? 0 : std::min<uint64_t>(followingFirst - 1, chunks);
        }
        const uint64_t perChunk = be32(stsc, at + 4);
        if (first > last || perChunk == 0) continue;
        nextChunk = last + 1;
        for (uint64_t chunk = first; chunk <= last && sample < samples; ++chunk) {
            const size_t offsetAt = 8 + static_cast<size_t>(chunk - 1) * offsetBytes;
            const uint64_t start = wideOffsets ? be64(offsets, offsetAt) : be32(offsets, offsetAt);
            const uint64_t count = std::min(perChunk, samples - sample);
            uint64_t bytes = 0;
            if (constantSize != 0) {
                bytes = saturatingMultiply(constantSize, count);
            } else {
                for (uint64_t i = 0; i < count; ++i)
                    bytes = saturatingAdd(bytes, be32(stsz, 12 + static_cast<size_t>(sample + i) * 4));
            }
            sample += count;
            // A chunk without bytes passes whatever its offset, as there is nothing to read from
            // it.
            if (bytes > 0 && !inside(start, bytes)) return true;
        }
    }
    return false;
}

TrackBoxes track(Bytes trak, const std::vector<DataRange>& data) {
    TrackBoxes t;
    const auto boxes = children(trak);
    if (const Box* tkhd = child(boxes, "tkhd"); tkhd && tkhd->payload.size() >= 4) {
        const size_t at = tkhd->payload[0] == 1 ? 4 + 16 : 4 + 8;
        if (tkhd->payload.size() >= at + 4) t.trackId = be32(tkhd->payload, at);
    }
    // `inner` is named so that it lives as long as `elst`, which points into it.
    if (const Box* edts = child(boxes, "edts"))
        if (const auto inner = children(edts->payload); const Box* elst = child(inner, "elst"))
            t.edits = editList(elst->payload);
    if (const Box* mdia = child(boxes, "mdia")) {
        const auto media = children(mdia->payload);
        if (const Box* mdhd = child(media, "mdhd")) {
            t.mediaTimescale = timescale(mdhd->payload).value_or(0);
            t.mediaDuration = mediaDuration(mdhd->payload);
        }
        if (const Box* hdlr = child(media, "hdlr"); hdlr && hdlr->payload.size() >= 12)
            t.handler = std::string(reinterpret_cast<const char*>(hdlr->payload.data() + 8), 4);
        if (const Box* minf = child(media, "minf"))
            if (const auto info = children(minf->payload); const Box* stbl = child(info, "stbl")) {
                const auto table = children(stbl->payload);
                if (const Box* stsd = child(table, "stsd")) t.sampleEntries = sampleEntries(stsd->payload);
                if (const Box* stts = child(table, "stts")) t.sampleTicks = sampleTicks(stts->payload);
                const Box* stsz = child(table, "stsz");
                if (stsz && stsz->payload.size() >= 12) t.sampleCount = be32(stsz->payload, 8);
                const Box* stsc = child(table, "stsc");
                const Box* stco = child(table, "stco");
                const Box* co64 = child(table, "co64");
                // 'stco' wins when both offset tables are present; !stco tells the walk that
                // offsets are 8 bytes wide.
                if (stsz && stsc && (stco || co64))
                    t.samplesOutsideData =
                        samplesOutside(stsc->payload, stsz->payload, (stco ? stco : co64)->payload, !stco, data);
            }
    }
    return t;
}

// `data` must already hold the ranges found after the 'moov' as well, or samples stored there
// would count as outside.
MovieBoxes movie(Bytes moov, const std::vector<DataRange>& data) {
    MovieBoxes m;
    for (const auto& b : children(moov)) {
        if (b.type == "mvhd") m.movieTimescale = timescale(b.payload).value_or(0);
        if (b.type == "trak") m.tracks.push_back(track(b.payload, data));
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
        // Sixteen bytes cover both header forms. Near the end of the file fewer may come back, and
        // 8 are enough for the short form.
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
        // The visitor sees a box before its size is judged, so an 'mdat' of size 0, which runs to
        // the end of the file, is still recorded.
        if (!visit(type, offset, size, header)) return true;
        if (size == 0) return false;
        if (size > std::numeric_limits<uint64_t>::max() - offset) return false;
        offset += size;
    }
}

}  // namespace

std::optional<MovieBoxes> read(Bytes file) {
    std::vector<DataRange> data;
    std::optional<Bytes> moov;
    uint64_t offset = 0;
    while (file.size() >= 8 && offset <= file.size() - 8) {
        uint64_t size = be32(file, offset);
        uint64_t header = 8;
        if (size == 1 && file.size() - offset >= 16) {
            size = be64(file, offset + 8);
            header = 16;
        }
        const std::string type(reinterpret_cast<const char*>(file.data() + offset + 4), 4);
        // Recorded before the size check below ends the loop, so an open-ended or cut-off 'mdat'
        // still gives a range.
        if (type == "mdat") data.push_back(dataRange(offset, size, header, file.size()));
        if (type == "moov" && !moov && size >= header && size <= file.size() - offset)
            moov = file.subspan(offset + header, size - header);
        if (size < header || size > file.size() - offset) break;
        offset += size;
    }
    if (!moov) return std::nullopt;
    return movie(*moov, data);
}

std::optional<MovieBoxes> read(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    std::vector<DataRange> data;
    std::optional<std::vector<uint8_t>> payload;
    walk(fd.get(), fileSize, [&](const std::string& type, uint64_t offset, uint64_t size, uint64_t header) {
        if (type == "mdat") data.push_back(dataRange(offset, size, header, fileSize));
        // Once the payload is held the walk still goes on, to collect the 'mdat' boxes behind it.
        if (type != "moov" || payload) return true;
        // 256 MiB is the most that is loaded; a larger 'moov' stops the walk, and the result is
        // none.
        constexpr uint64_t limit = 256ull << 20;
        if (size < header || size > fileSize - offset || size > limit) return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(size - header));
        // An empty optional from a failed read compares unequal to the length, just as a short
        // read does.
        if (readFullyAt(fd.get(), offset + header, bytes.data(), bytes.size()) != bytes.size()) return false;
        payload = std::move(bytes);
        return true;
    });
    if (!payload) return std::nullopt;
    return movie(*payload, data);
}

bool movieBoxPrecedesData(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0) return false;
    bool moovFirst = false;
    // The first 'moov' or 'mdat' decides, so the walk stops there. A file with neither gives
    // false, like one that cannot be opened.
    walk(fd.get(), static_cast<uint64_t>(st.st_size), [&](const std::string& type, uint64_t, uint64_t, uint64_t) {
        if (type == "moov") moovFirst = true;
        return type != "moov" && type != "mdat";
    });
    return moovFirst;
}

}  // namespace zendry::platform::mp4boxes
