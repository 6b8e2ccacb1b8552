#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zendry::fixture {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void put64(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A small signed thin 64-bit Mach-O file: header, __TEXT and __LINKEDIT segments, LC_UUID and
// LC_CODE_SIGNATURE, some code, then the signature blob at `dataoff`.
struct MachO {
    static constexpr size_t textAt = 32, linkeditAt = 104, uuidAt = 176, signatureAt = 200, codeAt = 216;
    static constexpr size_t dataoff = 280;

    Bytes bytes = Bytes(dataoff + 48, 0);

    MachO() {
        put32(bytes, 0, 0xFEEDFACF);
        put32(bytes, 4, 0x0100000C);  // arm64
        put32(bytes, 12, 2);          // executable
        put32(bytes, 16, 4);          // ncmds
        put32(bytes, 20, uint32_t(codeAt - 32));
        segment(textAt, "__TEXT", 0x4000, 0x4000);
        segment(linkeditAt, "__LINKEDIT", 0x8000, 0x1234);
        put32(bytes, uuidAt, 0x1B);
        put32(bytes, uuidAt + 4, 24);
        for (size_t i = 0; i < 16; ++i) bytes[uuidAt + 8 + i] = uint8_t(0xA0 + i);
        put32(bytes, signatureAt, 0x1D);
        put32(bytes, signatureAt + 4, 16);
        put32(bytes, signatureAt + 8, uint32_t(dataoff));
        put32(bytes, signatureAt + 12, 48);
        for (size_t i = codeAt; i < dataoff; ++i) bytes[i] = uint8_t(i * 7);
        for (size_t i = dataoff; i < bytes.size(); ++i) bytes[i] = 0xEE;  // the signature blob
    }
    void segment(size_t at, const char* name, uint64_t vmsize, uint64_t filesize) {
        put32(bytes, at, 0x19);
        put32(bytes, at + 4, 72);
        std::memset(&bytes[at + 8], 0, 16);
        std::memcpy(&bytes[at + 8], name, std::min<size_t>(16, std::strlen(name)));
        put64(bytes, at + 32, vmsize);
        put64(bytes, at + 48, filesize);
    }
    // The bytes the digest must cover: up to dataoff, with the signature-dependent fields zeroed.
    Bytes covered() const {
        Bytes c = bytes;
        put64(c, linkeditAt + 32, 0);
        put64(c, linkeditAt + 48, 0);
        put32(c, signatureAt + 12, 0);
        return c;
    }
};

}  // namespace zendry::fixture
