/*
 * Tells image formats apart by the first bytes of a file. Every predicate checks the length before
 * it reads, so an empty or short span is simply no match. Some compare a fixed signature, BMP also
 * checks a header size, and the ISO media types are decided by the brands listed in the ftyp box.
 */
#include "platform/image/ImageFormatTable.hpp"

#include <cstring>

namespace zendry::platform::detail {

namespace {
bool startsWith(Bytes b, const char* magic, size_t n) { return b.size() >= n && std::memcmp(b.data(), magic, n) == 0; }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

bool isPNG(Bytes b) { return startsWith(b, "\x89PNG\r\n\x1a\n", 8); }
bool isJPEG(Bytes b) { return startsWith(b, "\xFF\xD8\xFF", 3); }
bool isWebP(Bytes b) { return b.size() >= 12 && startsWith(b, "RIFF", 4) && std::memcmp(b.data() + 8, "WEBP", 4) == 0; }
bool isGIF(Bytes b) { return startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6); }
bool isTIFF(Bytes b) {
    // The lengths are passed by hand because these signatures hold a zero byte, at which a string
    // comparison would stop.
    return startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4) || startsWith(b, "II+\0", 4) || startsWith(b, "MM\0+", 4);
}

bool isBMP(Bytes b) {
    // "BM" alone is too weak a signature: the information header's size must be one of the known ones.
    if (b.size() < 18 || !startsWith(b, "BM", 2)) return false;
    // The information header follows the 14-byte file header, hence the 18 bytes asked for above.
    // The bytes 28 00 00 00 read as 40 and match.
    const uint32_t info = le32(b.data() + 14);
    return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
}

std::string_view isoBrandType(Bytes b) {
    if (b.size() < 16 || std::memcmp(b.data() + 4, "ftyp", 4) != 0) return {};
    // Capped at the bytes at hand, so the brand loop cannot run past the span whatever size the
    // box claims.
    const uint64_t size = std::min<uint64_t>(be32(b.data()), b.size());
    if (size < 16) return {};
    auto brand = [&](size_t at, const char* name) { return std::memcmp(b.data() + at, name, 4) == 0; };
    auto heicBrand = [&](size_t at) {
        return brand(at, "heic") || brand(at, "heix") || brand(at, "heim") || brand(at, "heis") || brand(at, "hevc") ||
               brand(at, "hevx");
    };
    if (brand(8, "avif") || brand(8, "avis")) return "public.avif";
    if (heicBrand(8)) return "public.heic";
    if (!(brand(8, "mif1") || brand(8, "msf1") || brand(8, "heif"))) return {};
    bool heic = false;
    // With a size of 24 this looks at offsets 16 and 20. An AVIF brand decides at once, while a
    // HEIC one is only noted because an AVIF brand may still follow.
    for (size_t at = 16; at + 4 <= size; at += 4) {
        if (brand(at, "avif") || brand(at, "avis")) return "public.avif";
        if (heicBrand(at)) heic = true;
    }
    return heic ? "public.heic" : "public.heif";
}

}  // namespace zendry::platform::detail
