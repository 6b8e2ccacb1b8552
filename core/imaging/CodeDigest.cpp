/*
 * Fingerprints an executable by hashing it with SHA-256 after blanking the bytes that can differ
 * between otherwise equal builds. The magic picks the Mach-O or the ELF path, and each path works
 * on its own copy, so the caller's bytes stay as they are. The Mach-O path walks the load
 * commands, blanks size fields and hashes up to the code signature; the ELF path blanks build-id
 * descriptors and hashes the whole file. The low-level readers check no bounds themselves, so each
 * table or region is range-checked before it is read, and a failed check ends in no digest.
 */
#include "core/imaging/CodeDigest.hpp"

#include "platform/crypto/Sha256.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zendry {
namespace {

constexpr uint32_t kMachOMagic64 = 0xFEEDFACF;
constexpr uint32_t kSegment64 = 0x19;
constexpr uint32_t kCodeSignature = 0x1D;

// The caller must make sure that at + 4 does not pass the end. Each byte is widened before its
// shift, because a promoted int could not hold a byte of 0x80 or more shifted by 24.
uint32_t le32(std::span<const uint8_t> b, uint64_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string hexDigest(std::span<const uint8_t> bytes) {
    return platform::Sha256::hex(platform::Sha256::of(bytes));
}

// Bounds-checked reads of one ELF file in its own byte order and class.
class ElfReader {
public:
    ElfReader(std::span<const uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}

    // Compares by subtraction because offset and length come from the file and their sum could
    // wrap: offset 0xFFFFFFFFFFFFFFF0 with length 0x20 adds up to 0x10 and would seem to fit.
    bool holds(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    // Collects the most significant byte first, taking bytes from the front for big-endian files
    // and from the back for little-endian ones: 34 12 read as little-endian gives 0x12, then
    // 0x1234. Width is at most 8, and the range must have passed holds().
    uint64_t read(uint64_t offset, int width) const {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const uint64_t byte = bytes_[offset + (big_ ? i : width - 1 - i)];
            v = v << 8 | byte;
        }
        return v;
    }

private:
    std::span<const uint8_t> bytes_;
    bool big_;
};

// Rounds up to a multiple, so 13 with alignment 4 gives 16. The alignment must not be 0.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Walks the notes in [offset, offset + size) and zeroes the descriptor of each GNU build-id note.
// False when a note runs past its region.
bool clearBuildIds(std::vector<uint8_t>& copy, const ElfReader& in, uint64_t offset, uint64_t size,
                   uint64_t alignment) {
    constexpr uint32_t kBuildIdType = 3;
    // Any stated alignment other than 8, including 0 and 1, counts as 4, so alignUp never divides
    // by zero.
    const uint64_t a = alignment == 8 ? 8 : 4;
    uint64_t at = 0;
    // A note header is three 4-byte words: name size, descriptor size and type. Fewer than 12
    // bytes left over count as padding and end the walk without an error.
    while (size - at >= 12) {
        const uint64_t nameSize = in.read(offset + at, 4);
        const uint64_t descSize = in.read(offset + at + 4, 4);
        const uint64_t type = in.read(offset + at + 8, 4);
        const uint64_t name = at + 12;
        if (nameSize > size - name) return false;
        // Padding is counted from the start of the region, not of the file. With alignment 4, a
        // note at 0 with a 4-byte name has its descriptor at 16, and a 20-byte descriptor puts the
        // next note at 36.
        const uint64_t desc = alignUp(name + nameSize, a);
        // Rounding up can push desc past the region, so that is tested first; otherwise size -
        // desc would wrap.
        if (desc > size || descSize > size - desc) return false;
        // The four compared bytes include the terminating NUL. The offsets fit both buffers
        // because the copy has the same length and layout as the bytes being read.
        if (type == kBuildIdType && nameSize == 4 && std::memcmp(&copy[offset + name], "GNU", 4) == 0)
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(offset + desc), descSize, uint8_t{0});
        const uint64_t next = alignUp(desc + descSize, a);
        // The last note may lack its trailing padding. Stopping here also keeps at below size,
        // which the unsigned subtraction in the loop condition relies on.
        if (next >= size) break;
        at = next;
    }
    return true;
}

}  // namespace

namespace codedigest {

bool isMachO64(std::span<const uint8_t> bytes) { return bytes.size() >= 4 && le32(bytes, 0) == kMachOMagic64; }

bool isELF(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

bool forEachMachOCommand(std::vector<uint8_t>& copy,
                         const std::function<void(uint32_t command, uint64_t offset, uint32_t size)>& visit) {
    const uint64_t size = copy.size();
    // The 64-bit Mach-O header takes 32 bytes, with the command count at offset 16 and the
    // commands right behind it.
    if (size < 32) return false;
    const uint32_t commands = le32(copy, 16);
    uint64_t o = 32;
    for (uint32_t i = 0; i < commands; ++i) {
        if (o + 8 > size) return false;
        const uint32_t cmd = le32(copy, o);
        const uint32_t cmdSize = le32(copy, o + 4);
        // A size of 0 would keep the walk in place. With at least 8 bytes per step, even a huge
        // command count soon runs into the end of the file.
        if (cmdSize < 8 || o + cmdSize > size) return false;
        // Earlier commands have already been visited, and perhaps changed, when a later one proves
        // malformed, so after a false result the copy must be dropped.
        visit(cmd, o, cmdSize);
        o += cmdSize;
    }
    return true;
}

}  // namespace codedigest

std::optional<std::string> machOCodeDigest(std::span<const uint8_t> bytes) {
    if (bytes.size() < 32 || !codedigest::isMachO64(bytes)) return std::nullopt;
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    const uint64_t size = copy.size();
    std::optional<uint64_t> signatureOffset;
    const bool wellFormed = codedigest::forEachMachOCommand(copy, [&](uint32_t cmd, uint64_t o, uint32_t cmdSize) {
        // The fields blanked below end at byte 56 of the command, so a shorter one is left alone.
        if (cmd == kSegment64 && cmdSize >= 56) {
            // The name is NUL-padded: "__LINKEDIT" must be followed by zeros (or fill all 16 bytes).
            char name[17] = {};
            std::memcpy(name, &copy[o + 8], 16);
            if (std::strcmp(name, "__LINKEDIT") == 0) {
                std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(o + 32), 8, uint8_t{0});
                std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(o + 48), 8, uint8_t{0});
            }
        } else if (cmd == kCodeSignature && cmdSize >= 16) {
            // Only the signature's offset is kept, since it marks where hashing stops; if there
            // are several such commands, the last one counts.
            signatureOffset = le32(copy, o + 8);
            std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(o + 12), 4, uint8_t{0});
        }
    });
    if (!wellFormed) return std::nullopt;
    // An unsigned file gets no digest. An offset equal to the file size is accepted and hashes
    // everything.
    if (!signatureOffset || *signatureOffset > size) return std::nullopt;
    return hexDigest(std::span<const uint8_t>(copy).first(*signatureOffset));
}

std::optional<std::string> elfCodeDigest(std::span<const uint8_t> bytes) {
    constexpr uint64_t kNote = 4;        // PT_NOTE
    constexpr uint64_t kNoteSection = 7; // SHT_NOTE
    if (bytes.size() < 16 || !codedigest::isELF(bytes)) return std::nullopt;
    const uint8_t elfClass = bytes[4];
    const uint8_t data = bytes[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return std::nullopt;
    const bool wide = elfClass == 2;
    const ElfReader in(bytes, data == 2);
    const int word = wide ? 8 : 4;
    if (!in.holds(0, wide ? 64 : 52)) return std::nullopt;

    const uint64_t type = in.read(16, 2);
    // Position-independent executables carry type 3, like shared libraries, so both types are
    // needed.
    if (type != 2 && type != 3) return std::nullopt;  // executables and shared objects only
    const uint64_t phOffset = in.read(wide ? 32 : 28, word);
    const uint64_t shOffset = in.read(wide ? 40 : 32, word);
    const uint64_t phEntry = in.read(wide ? 54 : 42, 2);
    const uint64_t phCount = in.read(wide ? 56 : 44, 2);
    const uint64_t shEntry = in.read(wide ? 58 : 46, 2);
    const uint64_t shCount = in.read(wide ? 60 : 48, 2);
    if (phCount == 0xFFFF) return std::nullopt;  // extended numbering: never in a program we run
    // Entries may be larger than the standard size, since the walk steps by the stated size, but
    // not smaller. Both factors are 16-bit values, so the product cannot overflow.
    if (phCount > 0 && (phEntry < uint64_t(wide ? 56 : 32) || !in.holds(phOffset, phEntry * phCount)))
        return std::nullopt;
    if (shCount > 0 && (shEntry < uint64_t(wide ? 64 : 40) || !in.holds(shOffset, shEntry * shCount)))
        return std::nullopt;

    // Structure is read from the untouched input and only the copy is blanked, so clearing one
    // note cannot disturb the parsing of another.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    for (uint64_t i = 0; i < phCount; ++i) {
        const uint64_t h = phOffset + i * phEntry;
        if (in.read(h, 4) != kNote) continue;
        const uint64_t offset = in.read(h + (wide ? 8 : 4), word);
        const uint64_t size = in.read(h + (wide ? 32 : 16), word);
        const uint64_t align = in.read(h + (wide ? 48 : 28), word);
        if (!in.holds(offset, size) || !clearBuildIds(copy, in, offset, size, align)) return std::nullopt;
    }
    // The same notes seen as sections; a file without program headers still has them here.
    for (uint64_t i = 0; i < shCount; ++i) {
        // A note already cleared through its program header is simply zeroed again, which changes
        // nothing.
        const uint64_t h = shOffset + i * shEntry;
        if (in.read(h + 4, 4) != kNoteSection) continue;
        const uint64_t offset = in.read(h + (wide ? 24 : 16), word);
        const uint64_t size = in.read(h + (wide ? 32 : 20), word);
        const uint64_t align = in.read(h + (wide ? 48 : 32), word);
        if (!in.holds(offset, size) || !clearBuildIds(copy, in, offset, size, align)) return std::nullopt;
    }
    return hexDigest(copy);
}

std::optional<std::string> executableCodeDigest(std::span<const uint8_t> bytes) {
    if (codedigest::isMachO64(bytes)) return machOCodeDigest(bytes);
    if (codedigest::isELF(bytes)) return elfCodeDigest(bytes);
    return std::nullopt;
}

}  // namespace zendry
