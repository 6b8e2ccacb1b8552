/*
 * Decides from a file's headers whether it may be used as a source, without decoding any pixels.
 * openSource yields a stream on a regular file, readSourceFacts recognises PNG, JPEG or GIF by
 * signature and has the matching walker collect image count, depth and profile name, and
 * acceptedSource judges those facts. PNG headers are read through libpng, the other two from a
 * bounded buffer in memory. PNG and JPEG profiles share one ICC description reader. The stream's
 * position is left wherever reading stopped, so a later reader must rewind first.
 */
#include "palette/SourceAcceptance.hpp"

#include <png.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zendry::palette {

namespace {

// Reads four bytes without a bounds check, so callers verify the length first. The bytes 00 00 01
// 02 give 258.
uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Folds ASCII letters alone, so the result does not depend on the locale and multi-byte UTF-8
// characters pass unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Encodes one code point in one to four bytes; 0xE9, for example, takes the second branch and
// becomes C3 A9.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// libpng reports errors by longjmp and warnings by callback; the tool prints neither.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Stands in for libpng's default handler, which would print to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Lives in pngFacts, outside the frame that longjmp returns to, so its vector is still destroyed
// normally after a libpng error.
struct PngHeader {
    int depth = 0;
    bool animated = false;
    std::vector<uint8_t> profile;
    bool hasProfile = false;
};

constexpr png_alloc_size_t kChunkBytes = 8'000'000;

// Reads the chunks before the image data with libpng. Kept free of objects with destructors in the
// frame that setjmp guards.
bool readPngHeader(FILE* file, PngHeader& header) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // An error in the libpng calls below lands here. Both pointers were set before setjmp and are
    // unchanged since, so their values are still defined and can be destroyed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The decoder's own limits apply when the pixels are read; this only looks at the header.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // A text or profile chunk may claim up to 2 GB; libpng would allocate that before reading a byte.
    png_set_chunk_malloc_max(png, kChunkBytes);
    // libpng drops chunks it does not know unless told to keep them. The list holds five bytes per
    // name, four letters and a NUL, and the 1 below counts names.
    static const png_byte animationChunk[] = {'a', 'c', 'T', 'L', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, animationChunk, 1);
    png_init_io(png, file);
    png_read_info(png, info);
    header.depth = png_get_bit_depth(png, info);
    png_unknown_chunkp chunks = nullptr;
    const int chunkCount = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < chunkCount; ++i) {
        // The first four bytes hold the number of frames; an animation of one frame counts as a
        // still image.
        if (std::memcmp(chunks[i].name, "acTL", 4) == 0 && chunks[i].size >= 4 && bigEndian32(chunks[i].data) != 1)
            header.animated = true;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) & PNG_INFO_iCCP) {
        header.hasProfile = true;
        // Copied because the profile's memory belongs to `info`, which is destroyed below.
        header.profile.assign(profile, profile + length);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// False when a chunk other than image data claims more bytes than the file holds. libpng allocates such a
// chunk's claimed length before reading it (its chunk limit does not reach text in this version), so the
// lie is refused first; a file cut short elsewhere is left to the decoder to report.
bool chunksFitFile(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file);
    if (end < 8) return false;
    const uint64_t size = static_cast<uint64_t>(end);
    uint64_t at = 8;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum. In a 100-byte file, a
    // chunk at 33 claiming 60 bytes exceeds 100 - 33 - 12 = 55 and is refused unless it is IDAT.
    // Each turn advances by at least 12, so the walk ends.
    for (;;) {
        uint8_t head[8];
        if (at > size || size - at < 12 || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(head, 1, 8, file) != 8)
            return true;
        const uint64_t length = bigEndian32(head);
        if (length > size - at - 12) return std::memcmp(head + 4, "IDAT", 4) == 0;
        if (std::memcmp(head + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
}

std::optional<SourceFacts> pngFacts(FILE* file) {
    PngHeader header;
    if (!chunksFitFile(file) || std::fseek(file, 0, SEEK_SET) != 0 || !readPngHeader(file, header)) return std::nullopt;
    SourceFacts facts;
    // 2 stands for any animation, since acceptedSource asks whether there is exactly one image.
    facts.imageCount = header.animated ? 2 : 1;
    facts.depth = header.depth;
    facts.hasProfile = header.hasProfile;
    if (header.hasProfile) facts.profileName = iccProfileDescription(header.profile);
    return facts;
}

std::optional<SourceFacts> jpegFacts(const std::vector<uint8_t>& bytes) {
    SourceFacts facts;
    facts.imageCount = 1;
    std::vector<std::pair<int, std::vector<uint8_t>>> profileChunks;
    // Starts after the two-byte start marker. A segment is FF, a marker and a two-byte length that
    // counts itself, so one at 2 with length 16 is followed by the next at 2 + 2 + 16 = 20. The
    // walk stops at the first frame header, so profile chunks are collected up to there.
    size_t i = 2;
    while (i + 4 <= bytes.size()) {
        if (bytes[i] != 0xFF) return std::nullopt;
        const uint8_t marker = bytes[i + 1];
        // Extra FF bytes may pad a marker; moving one byte on leaves the last FF as its start.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const size_t length = (size_t{bytes[i + 2]} << 8) | bytes[i + 3];
        if (length < 2 || i + 2 + length > bytes.size()) return std::nullopt;
        const uint8_t* body = bytes.data() + i + 4;
        const size_t bodyLength = length - 2;
        // The 12-byte identifier is followed by the chunk's number and the chunk count, one byte
        // each, so profile data starts at 14.
        if (marker == 0xE2 && bodyLength >= 14 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0)
            profileChunks.emplace_back(body[12], std::vector<uint8_t>(body + 14, body + bodyLength));
        // C4, C8 and CC lie within this range but do not start a frame.
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (bodyLength < 1) return std::nullopt;
            facts.depth = body[0];
            break;
        }
        i += 2 + length;
    }
    if (!facts.depth) return std::nullopt;
    if (!profileChunks.empty()) {
        // A profile too large for one segment is split, and the chunk numbers give the order for
        // joining it.
        std::sort(profileChunks.begin(), profileChunks.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<uint8_t> profile;
        for (const auto& chunk : profileChunks) profile.insert(profile.end(), chunk.second.begin(), chunk.second.end());
        facts.hasProfile = true;
        facts.profileName = iccProfileDescription(profile);
    }
    return facts;
}

// Counts the images of a GIF by walking its blocks.
std::optional<SourceFacts> gifFacts(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 13) return std::nullopt;
    // The signature takes 6 bytes and the screen descriptor 7. A colour table may follow, sized by
    // the low three bits of the flags: 7 means 3 * 256 = 768 bytes.
    size_t i = 13;
    if (bytes[10] & 0x80) i += 3u * (1u << ((bytes[10] & 7) + 1));
    // Returns the position after the zero-length block that ends a chain, or nothing if the data
    // runs out. From 20, a block of 3 bytes leads to 24, and a zero there gives 25.
    auto skipSubBlocks = [&](size_t at) -> std::optional<size_t> {
        while (at < bytes.size()) {
            const size_t n = bytes[at];
            if (n == 0) return at + 1;
            at += n + 1;
        }
        return std::nullopt;
    };
    SourceFacts facts;
    facts.depth = 8;
    while (i < bytes.size()) {
        const uint8_t block = bytes[i];
        if (block == 0x3B) break;
        if (block == 0x21) {
            if (i + 2 > bytes.size()) break;
            const auto next = skipSubBlocks(i + 2);
            if (!next) break;
            i = *next;
        } else if (block == 0x2C) {
            if (i + 10 > bytes.size()) break;
            size_t at = i + 10;
            if (bytes[i + 9] & 0x80) at += 3u * (1u << ((bytes[i + 9] & 7) + 1));
            ++facts.imageCount;
            // The extra 1 steps over the LZW code size byte. The image was counted before this
            // skip, so one whose data is cut short still counts.
            const auto next = skipSubBlocks(at + 1);
            if (!next) break;
            i = *next;
        } else {
            break;
        }
    }
    if (facts.imageCount == 0) return std::nullopt;
    return facts;
}

}  // namespace

std::optional<std::string> iccProfileDescription(std::span<const uint8_t> profile) {
    if (profile.size() < 132) return std::nullopt;
    const uint32_t tagCount = bigEndian32(profile.data() + 128);
    // The header and tag count take 132 bytes and each table entry 12, so a 156-byte profile has
    // room for 2 tags. This bound keeps the entry reads below inside the profile.
    if (tagCount > (profile.size() - 132) / 12) return std::nullopt;
    for (uint32_t t = 0; t < tagCount; ++t) {
        const uint8_t* entry = profile.data() + 132 + 12 * t;
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const uint64_t offset = bigEndian32(entry + 4);
        const uint64_t size = bigEndian32(entry + 8);
        // The 64-bit sum cannot wrap, and the minimum of 12 makes the tag's type and the count at
        // offset 8 readable.
        if (size < 12 || offset + size > profile.size()) return std::nullopt;
        const uint8_t* tag = profile.data() + offset;
        if (std::memcmp(tag, "desc", 4) == 0) {
            const uint64_t count = bigEndian32(tag + 8);
            if (count == 0 || 12 + count > size) return std::nullopt;
            std::string text(reinterpret_cast<const char*>(tag + 12), static_cast<size_t>(count));
            // The stored count may include the terminator and padding, so the text ends at the
            // first NUL.
            const size_t end = text.find('\0');
            if (end != std::string::npos) text.resize(end);
            return text;
        }
        if (std::memcmp(tag, "mluc", 4) == 0 && size >= 16) {
            const uint32_t records = bigEndian32(tag + 8);
            const uint32_t recordSize = bigEndian32(tag + 12);
            // Once this holds, r * recordSize stays below the tag's size, so the 32-bit products
            // that follow cannot overflow.
            if (records == 0 || recordSize < 12 || 16 + uint64_t{records} * recordSize > size) return std::nullopt;
            // English when there is an English record, else the first.
            uint32_t chosen = 0;
            for (uint32_t r = 0; r < records; ++r)
                if (std::memcmp(tag + 16 + r * recordSize, "en", 2) == 0) {
                    chosen = r;
                    break;
                }
            const uint8_t* record = tag + 16 + chosen * recordSize;
            const uint64_t length = bigEndian32(record + 4);
            const uint64_t start = bigEndian32(record + 8);
            if (start + length > size || length % 2 != 0) return std::nullopt;
            std::string text;
            const uint8_t* s = tag + start;
            // The text is big-endian UTF-16. A surrogate pair is joined into one code point: D83D
            // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step in k skips the
            // second half.
            for (uint64_t k = 0; k + 1 < length; k += 2) {
                uint32_t unit = (uint32_t{s[k]} << 8) | s[k + 1];
                if (unit >= 0xD800 && unit < 0xDC00 && k + 3 < length) {
                    const uint32_t low = (uint32_t{s[k + 2]} << 8) | s[k + 3];
                    if (low >= 0xDC00 && low < 0xE000) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        k += 2;
                    }
                }
                if (unit == 0) break;
                appendUtf8(text, unit);
            }
            return text;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool acceptedProfileName(std::string_view name) {
    const std::string lower = lowered(name);
    // Tested first because a name such as "Linear sRGB" would also match below.
    if (lower.find("linear") != std::string::npos) return false;
    return lower.find("srgb") != std::string::npos || lower.find("gray") != std::string::npos;
}

bool acceptedSource(const SourceFacts& facts) {
    if (facts.imageCount != 1 || !facts.depth || *facts.depth < 1 || *facts.depth > 8) return false;
    // A profile whose name cannot be read may be any colour space, so it is not taken for sRGB.
    if (facts.hasProfile) return facts.profileName && acceptedProfileName(*facts.profileName);
    // Without an embedded profile, the image count and depth alone decide.
    return true;
}

FILE* openSource(const std::string& path) {
    // Non-blocking, so that a FIFO or device given as the source cannot hang the tool at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    // fdopen takes over the descriptor when it succeeds, so it is closed by hand on failure. The
    // caller closes the returned stream.
    FILE* file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file;
}

std::optional<SourceFacts> readSourceFacts(FILE* file) {
    if (std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
    std::vector<uint8_t> head(8);
    // A file shorter than 8 bytes leaves `head` shorter, which the size tests below rely on.
    head.resize(std::fread(head.data(), 1, 8, file));
    if (head.size() == 8 && png_sig_cmp(head.data(), 0, 8) == 0) {
        if (std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
        return pngFacts(file);
    }
    const bool jpeg = head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    const bool gif =
        head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
    if (!jpeg && !gif) return std::nullopt;
    // Only the headers are walked; a bounded read keeps a huge file from being pulled in whole.
    constexpr long kHeaderBytes = 64L * 1024 * 1024;
    if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
    // A failed ftell gives -1, which passes through std::min and is caught on the next line.
    const long size = std::min(std::ftell(file), kHeaderBytes);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Shrinks the buffer to what was actually read, so the walkers' bounds checks also cover a
    // short read.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    return jpeg ? jpegFacts(bytes) : gifFacts(bytes);
}

}  // namespace zendry::palette
