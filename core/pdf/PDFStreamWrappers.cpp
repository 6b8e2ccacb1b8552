/*
 * Strips ASCII armour from stream data. decode copies its input, then runs one decoder per filter
 * name, each reading the previous one's output, and gives up at the first failure. Both decoders
 * skip white space, stop at their end marker without requiring it, ignore what follows it, and
 * reject other foreign bytes.
 */
#include "core/pdf/PDFStreamWrappers.hpp"

#include <algorithm>

namespace zendry::pdfstreamwrappers {

namespace {

// NUL, HT, LF, FF, CR and SP; a vertical tab is not white space in PDF.
bool isWhite(uint8_t byte) {
    return byte == 0x00 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

// Writes the word's leading bytes, highest first; count must be 0 to 4. For example, 0x41424344
// with a count of 2 appends 0x41 and 0x42.
void appendWord(std::vector<uint8_t>& out, uint32_t word, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(word >> (24 - 8 * i)));
}

std::optional<std::vector<uint8_t>> ascii85(std::span<const uint8_t> in) {
    size_t at = 0;
    while (at < in.size() && isWhite(in[at])) ++at;
    if (at + 1 < in.size() && in[at] == '<' && in[at + 1] == '~') at += 2;

    std::vector<uint8_t> out;
    out.reserve(in.size() / 5 * 4 + 4);
    // Five base-85 digits reach 4,437,053,124, more than 32 bits hold, so the group gathers in 64
    // bits and can be range-tested before it is narrowed.
    uint64_t value = 0;
    int digits = 0;
    for (; at < in.size(); ++at) {
        const uint8_t byte = in[at];
        if (isWhite(byte)) continue;
        if (byte == 'z') {
            // The shorthand for four zero bytes may only stand between groups; inside one it would
            // leave the digits gathered so far without a meaning.
            if (digits != 0) return std::nullopt;
            appendWord(out, 0, 4);
            continue;
        }
        if (byte == '~') break;
        if (byte < '!' || byte > 'u') return std::nullopt;
        value = value * 85 + static_cast<uint64_t>(byte - '!');
        if (++digits == 5) {
            if (value > 0xFFFF'FFFFull) return std::nullopt;
            appendWord(out, static_cast<uint32_t>(value), 4);
            value = 0;
            digits = 0;
        }
    }
    // A lone digit cannot determine even one byte.
    if (digits == 1) return std::nullopt;
    if (digits > 1) {
        const int kept = digits - 1;
        // A short group of n digits is padded with the highest digit, 84, and gives n - 1 bytes.
        // "5l" has digits 20 and 75, pads to 1,090,685,999, and its top byte is 0x41.
        for (; digits < 5; ++digits) value = value * 85 + 84;
        // The final group is not range-tested: it wraps modulo 2^32.
        appendWord(out, static_cast<uint32_t>(value & 0xFFFF'FFFFull), kept);
    }
    return out;
}

int hexDigit(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> asciiHex(std::span<const uint8_t> in) {
    std::vector<uint8_t> out;
    out.reserve(in.size() / 2 + 1);
    int high = -1;
    for (const uint8_t byte : in) {
        if (isWhite(byte)) continue;
        if (byte == '>') break;
        const int digit = hexDigit(byte);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // An odd last digit counts as if a zero followed it, so "7>" gives 0x70.
    if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));
    return out;
}

}  // namespace

bool isSupported(std::string_view name) { return std::find(supported.begin(), supported.end(), name) != supported.end(); }

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> bytes, const std::vector<std::string>& filters) {
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    for (const std::string& name : filters) {
        std::optional<std::vector<uint8_t>> next;
        if (name == "/ASCII85Decode" || name == "/A85")
            next = ascii85(data);
        else if (name == "/ASCIIHexDecode" || name == "/AHx")
            next = asciiHex(data);
        // Reached both for an unknown name and for data its decoder refused.
        if (!next) return std::nullopt;
        data = std::move(*next);
    }
    return data;
}

}  // namespace zendry::pdfstreamwrappers
