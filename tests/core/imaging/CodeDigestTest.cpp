/*
 * Checks the digests that identify a program's code while ignoring its signature (Mach-O) or its
 * build id (ELF). The tests change chosen bytes of an image and compare the digest with the one
 * from before, or with a SHA-256 taken here over a copy whose ignored fields are zeroed. Mach-O
 * images come from the shared fixture; ELF images are the running test program and small files
 * built by syntheticElf. executableCodeDigest must agree with the function for the format at hand,
 * and malformed images must give no digest at all.
 */
#include "core/imaging/CodeDigest.hpp"

#include "core/imaging/MachOFixture.hpp"
#include "platform/crypto/Sha256.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zendry {
namespace {

using namespace zendry::fixture;

// Hashes the first length bytes; length must not exceed the size of b, as first() requires.
std::string sha(const Bytes& b, size_t length) {
    return platform::Sha256::hex(platform::Sha256::of(std::span<const uint8_t>(b).first(length)));
}

TEST(MachOCodeDigest, CoversTheBytesBeforeTheSignatureWithItsSizeFieldsCleared) {
    const MachO m;
    const auto digest = machOCodeDigest(m.bytes);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, sha(m.covered(), MachO::dataoff));
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(digest->find_first_not_of("0123456789abcdef"), std::string::npos);

    // Signed again: another blob, of another size, with __LINKEDIT and datasize following it.
    MachO resigned;
    resigned.bytes.resize(MachO::dataoff + 300, 0x5A);
    // In a 64-bit segment command vmsize is at 32 and filesize at 48; in the signature command
    // datasize at 12 follows dataoff at 8. These three change with the size of the signature, so
    // the digest has to read them as zero.
    put64(resigned.bytes, MachO::linkeditAt + 32, 0xC000);
    put64(resigned.bytes, MachO::linkeditAt + 48, 0x1300);
    put32(resigned.bytes, MachO::signatureAt + 12, 300);
    EXPECT_EQ(machOCodeDigest(resigned.bytes), digest);
    EXPECT_EQ(executableCodeDigest(resigned.bytes), digest);
}

TEST(MachOCodeDigest, AnyOtherByteBeforeTheSignatureChangesIt) {
    const auto original = machOCodeDigest(MachO().bytes);
    const size_t offsets[] = {
        8,                            // header: file type area
        MachO::textAt + 32,           // __TEXT's vmsize is not cleared
        MachO::linkeditAt + 24,       // __LINKEDIT's vmaddr
        MachO::linkeditAt + 40,       // __LINKEDIT's fileoff
        MachO::uuidAt + 8,            // the UUID counts here (only the x264 pin clears it)
        MachO::signatureAt + 8,       // dataoff itself (moved by one: still inside the file)
        MachO::codeAt,                // code
        MachO::dataoff - 1,           // the last byte before the signature
    };
    for (size_t at : offsets) {
        MachO m;
        m.bytes[at] ^= 0x01;
        const auto changed = machOCodeDigest(m.bytes);
        // Must come before the comparison: a missing digest also differs from the first one and
        // would pass as a change.
        ASSERT_TRUE(changed) << at;
        EXPECT_NE(changed, original) << at;
    }
}

TEST(MachOCodeDigest, LinkeditNameIsComparedNulPadded) {
    const auto original = machOCodeDigest(MachO().bytes);
    MachO longer;
    // The name begins with all of __LINKEDIT, so comparing a prefix alone would clear this
    // segment's sizes and make the two digests below equal.
    longer.segment(MachO::linkeditAt, "__LINKEDITX", 0x8000, 0x1234);
    MachO longerResized = longer;
    put64(longerResized.bytes, MachO::linkeditAt + 48, 0x9999);
    // Not __LINKEDIT: its sizes stay in the digest.
    EXPECT_NE(machOCodeDigest(longer.bytes), machOCodeDigest(longerResized.bytes));
    EXPECT_NE(machOCodeDigest(longer.bytes), original);
}

TEST(MachOCodeDigest, SignatureAtTheEndAndSeveralSignatures) {
    // dataoff equal to the size: the whole file is covered.
    MachO whole;
    // Nothing is left after the covered bytes. A dataoff equal to the file size is accepted, while
    // one byte more is refused in the test of malformed files.
    whole.bytes.resize(MachO::dataoff);
    ASSERT_TRUE(machOCodeDigest(whole.bytes));
    EXPECT_EQ(*machOCodeDigest(whole.bytes), sha(whole.covered(), MachO::dataoff));

    // Two signature commands: both datasizes are cleared, the last dataoff counts.
    MachO two;
    put32(two.bytes, 16, 5);
    // Everything from the code onwards moves up by 16 bytes, hence dataoff + 16 in the new
    // command; the earlier commands keep their offsets.
    two.bytes.insert(two.bytes.begin() + MachO::codeAt, 16, 0);  // room for a fifth command
    // If this value counted, just the first 100 bytes would be hashed.
    put32(two.bytes, MachO::signatureAt + 8, 100);  // the first one points early
    put32(two.bytes, MachO::codeAt, 0x1D);
    put32(two.bytes, MachO::codeAt + 4, 16);
    put32(two.bytes, MachO::codeAt + 8, uint32_t(MachO::dataoff + 16));
    put32(two.bytes, MachO::codeAt + 12, 48);
    // Four fields are zeroed in the expected bytes: the two __LINKEDIT sizes and both datasizes.
    // The dataoff fields stay, including the one that is not used.
    Bytes expected = two.bytes;
    put64(expected, MachO::linkeditAt + 32, 0);
    put64(expected, MachO::linkeditAt + 48, 0);
    put32(expected, MachO::signatureAt + 12, 0);
    put32(expected, MachO::codeAt + 12, 0);
    EXPECT_EQ(machOCodeDigest(two.bytes), sha(expected, MachO::dataoff + 16));
}

TEST(MachOCodeDigest, MalformedOrUnsignedFilesHaveNone) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Applies one change to a fresh image and returns its bytes, so no case inherits damage from
    // another.
    auto with = [](auto change) {
        MachO m;
        change(m.bytes);
        return m.bytes;
    };
    cases.push_back({"unsigned", with([](Bytes& b) {
                         put32(b, 16, 3);  // the signature command is no longer walked
                     })});
    // The whole program sits at offset 4096, but the digest must not go looking for it inside the
    // container.
    cases.push_back({"universal file holding the program", with([](Bytes& b) {
                         Bytes fat(4096, 0);
                         put32(fat, 0, 0xBEBAFECA);  // CA FE BA BE
                         fat.insert(fat.end(), b.begin(), b.end());
                         b = fat;
                     })});
    cases.push_back({"32-bit", with([](Bytes& b) { put32(b, 0, 0xFEEDFACE); })});
    cases.push_back({"big-endian 64-bit", with([](Bytes& b) { put32(b, 0, 0xCFFAEDFE); })});
    cases.push_back({"31 bytes", with([](Bytes& b) { b.resize(31); })});
    // Exactly one 64-bit header: long enough to be read, but with no command there is no signature
    // to end at.
    cases.push_back({"32 bytes, no commands", with([](Bytes& b) {
                         b.resize(32);
                         put32(b, 16, 0);
                     })});
    // A command holds at least its own type and size, 8 bytes, so a step of 4 is refused even
    // though a usable signature follows.
    cases.push_back({"cmdsize 4 before a valid signature", with([](Bytes& b) { put32(b, MachO::uuidAt + 4, 4); })});
    cases.push_back({"command runs past the end", with([](Bytes& b) {
                         put32(b, MachO::signatureAt + 4, uint32_t(b.size()));
                     })});
    // The walk passes the valid signature before it runs out of bytes; the file is refused all the
    // same.
    cases.push_back({"more commands than bytes", with([](Bytes& b) { put32(b, 16, 1000); })});
    cases.push_back({"dataoff past the end", with([](Bytes& b) {
                         put32(b, MachO::signatureAt + 8, uint32_t(b.size() + 1));
                     })});
    cases.push_back({"an ELF file", with([](Bytes& b) { b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F'; })});
    cases.push_back({"empty", {}});
    for (const auto& c : cases) EXPECT_FALSE(machOCodeDigest(c.bytes)) << c.what;
}

// --- ELF ---

Bytes readFile(const std::string& path) {
    // A file that cannot be opened gives empty bytes, not an error, so callers have to check the
    // size.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The descriptor of the GNU build-id note as GNU ld writes it on little-endian machines (name size 4,
// descriptor size 20, type 3, "GNU"), found without the digest's own walk.
std::optional<size_t> buildIdAt(const Bytes& b) {
    const uint8_t header[] = {4, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0};
    const auto it = std::search(b.begin(), b.end(), std::begin(header), std::end(header));
    if (it == b.end()) return std::nullopt;
    // Points just past the 16 matched bytes, at the first byte of the id itself.
    return size_t(it - b.begin()) + sizeof header;
}

TEST(ElfCodeDigest, RealProgramIgnoresOnlyItsBuildId) {
    // On Linux this path leads to the file of the running program, a real linked ELF image.
    const Bytes program = readFile("/proc/self/exe");
    ASSERT_GT(program.size(), 1000u);
    const auto id = buildIdAt(program);
    ASSERT_TRUE(id) << "the test program has no build id";

    const auto digest = elfCodeDigest(program);
    ASSERT_TRUE(digest);
    EXPECT_EQ(executableCodeDigest(program), digest);
    Bytes cleared = program;
    std::fill_n(cleared.begin() + long(*id), 20, 0);
    // Unlike the Mach-O digest, this one covers the file to its end, with the 20 id bytes read as
    // zero.
    EXPECT_EQ(*digest, sha(cleared, cleared.size()));

    Bytes otherId = program;
    // XOR with a nonzero value alters all 20 bytes, so an id that was cleared just in part would
    // show.
    for (size_t i = 0; i < 20; ++i) otherId[*id + i] ^= 0x5C;
    EXPECT_EQ(elfCodeDigest(otherId), digest);

    // Includes the bytes directly before and after the id, so clearing one byte too many on either
    // side is noticed.
    for (size_t at : {size_t(40), *id - 1, *id + 20, program.size() / 2, program.size() - 1}) {
        Bytes changed = program;
        changed[at] ^= 0x01;
        EXPECT_NE(elfCodeDigest(changed), digest) << at;
    }
}

// A minimal ELF file of either class and byte order: header, one PT_NOTE program header and the note.
Bytes syntheticElf(bool wide, bool big, uint8_t idByte) {
    const size_t header = wide ? 64 : 52, ph = wide ? 56 : 32;
    const size_t note = header + ph;
    // The note takes 12 bytes of sizes and type, 4 of name and 8 of id, and 16 bytes of code
    // follow; the 64-bit file is 64 + 56 + 40 = 160 bytes long.
    Bytes b(note + 12 + 4 + 8 + 16, 0);
    auto put = [&](size_t at, uint64_t v, int width) {
        // Writes the low byte first, or last when big: the value 3 in two bytes becomes 03 00 or
        // 00 03.
        for (int i = 0; i < width; ++i) b[at + (big ? width - 1 - i : i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = wide ? 2 : 1, b[5] = big ? 2 : 1, b[6] = 1;
    put(16, 3, 2);  // shared object
    const int word = wide ? 8 : 4;
    put(wide ? 32 : 28, header, word);  // e_phoff
    put(wide ? 54 : 42, ph, 2);
    put(wide ? 56 : 44, 1, 2);
    put(header, 4, 4);                          // PT_NOTE
    put(header + (wide ? 8 : 4), note, word);   // p_offset
    // The segment is 32 bytes but the note takes 24, so it also takes in eight code bytes. They
    // are too few for another 12-byte note header, and the file must still give a digest.
    put(header + (wide ? 32 : 16), 32, word);   // p_filesz
    put(header + (wide ? 48 : 28), 4, word);    // p_align
    put(note, 4, 4);
    // An 8-byte id, not the 20 bytes of the real program, so the length has to come from the note.
    put(note + 4, 8, 4);
    put(note + 8, 3, 4);
    std::memcpy(&b[note + 12], "GNU", 4);
    std::fill_n(b.begin() + long(note + 16), 8, idByte);
    std::fill_n(b.begin() + long(note + 24), 16, 0x33);  // the "code" after the note
    return b;
}

TEST(ElfCodeDigest, EveryClassAndByteOrderClearsTheBuildId) {
    for (bool wide : {false, true})
        for (bool big : {false, true}) {
            const auto a = elfCodeDigest(syntheticElf(wide, big, 0x11));
            ASSERT_TRUE(a) << wide << big;
            EXPECT_EQ(elfCodeDigest(syntheticElf(wide, big, 0x22)), a) << wide << big;
            // An id byte of 0 builds the very file that clearing should produce, so its plain hash
            // is the expected digest.
            EXPECT_EQ(a, sha(syntheticElf(wide, big, 0), syntheticElf(wide, big, 0).size())) << wide << big;
            Bytes code = syntheticElf(wide, big, 0x11);
            // The last byte lies beyond the note segment and still has to count.
            code.back() ^= 1;
            EXPECT_NE(elfCodeDigest(code), a) << wide << big;
        }
}

TEST(ElfCodeDigest, MalformedFilesHaveNone) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto with = [](auto change) {
        Bytes b = syntheticElf(true, false, 0x11);
        change(b);
        return b;
    };
    const size_t note = 64 + 56;
    // The changes overrun the 160-byte file or the 32-byte segment: 200 program headers of 56
    // bytes cannot fit, and a segment of 200 bytes starting at 120 would end at 320.
    const Case cases[] = {
        {"header cut short", with([](Bytes& b) { b.resize(40); })},
        {"unknown class", with([](Bytes& b) { b[4] = 3; })},
        {"unknown byte order", with([](Bytes& b) { b[5] = 0; })},
        {"relocatable object", with([](Bytes& b) { b[16] = 1; })},
        {"program headers past the end", with([](Bytes& b) { b[56] = 200; })},
        {"note segment past the end", with([](Bytes& b) { b[64 + 32] = 200; })},
        {"note name past its segment", with([&](Bytes& b) { b[note] = 100; })},
        {"note descriptor past its segment", with([&](Bytes& b) { b[note + 4] = 100; })},
        {"not an executable", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(elfCodeDigest(c.bytes)) << c.what;
        EXPECT_FALSE(executableCodeDigest(c.bytes)) << c.what;
    }
}

}  // namespace
}  // namespace zendry
