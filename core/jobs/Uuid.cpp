/*
 * Makes random UUIDs from the kernel's random source and converts them to and from text; parsing
 * checks form only, not version or variant bits.
 */
#include "core/jobs/Uuid.hpp"

#include <random>
#include <sys/random.h>

namespace zendry {

Uuid Uuid::random() {
    Uuid u;
    size_t got = 0;
    while (got < u.bytes.size()) {
        const ssize_t n = ::getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
        // On failure the whole array is filled afresh, including bytes already received. A short
        // read is no failure: the loop asks for the rest.
        if (n <= 0) {
            std::random_device rd;
            for (auto& b : u.bytes) b = static_cast<uint8_t>(rd());
            break;
        }
        got += static_cast<size_t>(n);
    }
    // The high four bits become the version, 4, and the top two bits of byte 8 the variant: 0xFF
    // turns into 0x4F and 0xBF.
    u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(const std::string& text) {
    // The exact length keeps text[i + 1] in range: the last pair starts at 34, and 32 digits fill
    // 16 bytes.
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    size_t bi = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[bi++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string Uuid::string() const {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where parse
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

}  // namespace zendry
