/*
 * These tests pin two byte-level parsers with tables of input and expected result. The first table
 * runs encoded text through a list of filters and compares the decoded bytes, or an empty optional
 * where decoding must fail. The second builds small JPEG files in memory, marker by marker, and
 * compares the header read from them. Each row is checked on its own under a trace with its name,
 * so one failing row does not hide the rest.
 */
#include "core/pdf/PDFJPEGHeader.hpp"
#include "core/pdf/PDFStreamWrappers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendry {
namespace {

// Copies by the string's length, not up to a NUL. Inputs with a zero byte must therefore arrive as
// std::string(text, count), since a plain literal would be cut at the first zero.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PDFStreamWrappers, Decoding) {
    using Filters = std::vector<std::string>;
    using Bytes = std::optional<std::vector<uint8_t>>;
    // Stands for failure, which is not the same as bytes(""): white space alone decodes
    // successfully to zero bytes.
    const Bytes none;
    struct Case {
        const char* name;
        std::string input;
        Filters filters;
        Bytes output;
    };
    // Filters apply from first to last: the hex row yields "s8W-!", which ASCII85 then turns into
    // four FF bytes. The digits of "s8W-!" are 82, 23, 54, 12 and 0, which make 4,294,967,295 in
    // base 85, the largest 32-bit value. Ending in a double quote instead adds one and must fail.
    // A short final group is padded with the digit 84 and wraps instead: "s8N" gives 0xFFFF1A3A,
    // so FF FF is kept, while "s8W" passes 2^32 and leaves 00 00.
    const Case cases[] = {
        {"no filters keep any bytes", std::string("\xFF\x00\x80", 3), {}, bytes(std::string("\xFF\x00\x80", 3))},
        {"an unknown filter", "abc", {"/FlateDecode"}, none},
        {"a supported filter before an unknown one", "414243>", {"/AHx", "/FlateDecode"}, none},
        {"hex then ASCII85", "733857 2D21>", {"/AHx", "/A85"}, bytes("\xFF\xFF\xFF\xFF")},
        {"a85: leading <~ after white space", " \r\n<~s8W-!~>", {"/A85"}, bytes("\xFF\xFF\xFF\xFF")},
        {"a85: the full name", "s8W-!", {"/ASCII85Decode"}, bytes("\xFF\xFF\xFF\xFF")},
        {"a85: <~ not at the start is a digit", "s8W-!<~", {"/A85"}, none},
        {"a85: z", "z", {"/A85"}, bytes(std::string(4, '\0'))},
        {"a85: !!!!!", "!!!!!", {"/A85"}, bytes(std::string(4, '\0'))},
        {"a85: z inside a group", "!!z", {"/A85"}, none},
        {"a85: a full group over 32 bits", "s8W-\"", {"/A85"}, none},
        {"a85: a final group of three", "s8N", {"/A85"}, bytes("\xFF\xFF")},
        {"a85: a final group that wraps", "s8W", {"/A85"}, bytes(std::string(2, '\0'))},
        {"a85: a lone final digit", "s8W-!s", {"/A85"}, none},
        {"a85: white space inside a group", "s8\n W-\t!", {"/A85"}, bytes("\xFF\xFF\xFF\xFF")},
        {"a85: a vertical tab is not white space", "s8\vW-!", {"/A85"}, none},
        {"a85: bytes after ~ are ignored", "s8W-!~>junk{", {"/A85"}, bytes("\xFF\xFF\xFF\xFF")},
        {"a85: a byte outside the digits", "s8W-v", {"/A85"}, none},
        {"a85: empty", "", {"/A85"}, bytes("")},
        {"a85: white space only", " \n\t", {"/A85"}, bytes("")},
        {"hex: Hello", "48 65 6C 6c 6F>", {"/ASCIIHexDecode"}, bytes("Hello")},
        {"hex: an odd last digit", "414", {"/AHx"}, bytes("\x41\x40")},
        {"hex: > alone", ">", {"/AHx"}, bytes("")},
        {"hex: not a digit", "4G", {"/AHx"}, none},
        {"hex: a vertical tab", "41\v42", {"/AHx"}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pdfstreamwrappers::decode(bytes(c.input), c.filters), c.output);
    }
}

// SOI, JFIF APP0, a DQT segment, then the frame header with the given marker and component factors.
std::vector<uint8_t> jpeg(uint8_t frame, std::vector<uint8_t> factors, int extraLength = 0,
                          std::vector<uint8_t> before = {}) {
    // The APP0 length 0x0010 counts its own two bytes but not the marker, so SOI and this segment
    // take 20 bytes and the DQT marker starts at index 20.
    std::vector<uint8_t> out{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01});
    out.insert(out.end(), before.begin(), before.end());
    // The fixed 8 are two length bytes, one for precision, two each for height and width, and one
    // for the component count; each component adds three. Three components give 17.
    const int length = 8 + 3 * static_cast<int>(factors.size()) + extraLength;
    // Height comes before width in the frame: 0x012C is 300 and 0x0258 is 600.
    out.insert(out.end(), {0xFF, frame, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 8, 0x01, 0x2C,
                           0x02, 0x58, static_cast<uint8_t>(factors.size())});
    for (size_t i = 0; i < factors.size(); ++i) out.insert(out.end(), {static_cast<uint8_t>(i + 1), factors[i], 0});
    // Only a positive extra adds real bytes. A negative one lowers the declared length and leaves
    // the components in place.
    if (extraLength > 0) out.insert(out.end(), static_cast<size_t>(extraLength), 0);
    return out;
}

TEST(PDFJPEGHeader, FrameHeaders) {
    // The expected header takes width first, the reverse of the order in the file.
    const auto header = [](int components, std::optional<std::string> sampling, bool progressive = false) {
        return std::optional(PDFJPEGHeader{600, 300, components, 8, std::move(sampling), progressive});
    };
    // Dropping two bytes leaves the third component with its id but without its factors and table
    // number.
    std::vector<uint8_t> cut = jpeg(0xC0, {0x22, 0x11, 0x11});
    cut.resize(cut.size() - 2);
    std::vector<uint8_t> shortFrame = jpeg(0xC0, {0x22, 0x11, 0x11}, -1);
    std::vector<uint8_t> zeroLength = jpeg(0xC0, {0x11});
    // Indexes 22 and 23 hold the DQT length. A value of 1 cannot be valid because the length
    // includes its own two bytes.
    zeroLength[22] = 0;
    zeroLength[23] = 1;
    // C4 lies among the frame marker codes but starts a Huffman table, so the parser must step
    // over it by its length.
    const std::vector<uint8_t> dht{0xFF, 0xC4, 0x00, 0x03, 0x00};
    const std::vector<uint8_t> fill{0xFF, 0xFF};
    // A restart marker has no length field. Reading the next two bytes as one would lose the frame
    // header that follows.
    const std::vector<uint8_t> restart{0xFF, 0xD0};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<PDFJPEGHeader> header;
    };
    // A factor byte holds the horizontal factor in its high half and the vertical one in its low
    // half: 0x21 is 2x1, which over 1x1 chroma gives "422". Sampling is named only for three
    // components in a known pattern; other layouts still parse, with no name. The search for a
    // frame ends at scan data or EOI, even when a valid frame header follows.
    const Case cases[] = {
        {"4:2:0", jpeg(0xC0, {0x22, 0x11, 0x11}), header(3, "420")},
        {"4:2:2", jpeg(0xC0, {0x21, 0x11, 0x11}), header(3, "422")},
        {"4:4:4", jpeg(0xC0, {0x11, 0x11, 0x11}), header(3, "444")},
        {"4:4:0", jpeg(0xC0, {0x12, 0x11, 0x11}), header(3, "440")},
        {"4x1 luma", jpeg(0xC0, {0x41, 0x11, 0x11}), header(3, std::nullopt)},
        {"chroma not 1x1", jpeg(0xC0, {0x22, 0x21, 0x11}), header(3, std::nullopt)},
        {"gray", jpeg(0xC0, {0x11}), header(1, std::nullopt)},
        {"CMYK", jpeg(0xC0, {0x11, 0x11, 0x11, 0x11}), header(4, std::nullopt)},
        {"progressive", jpeg(0xC2, {0x22, 0x11, 0x11}), header(3, "420", true)},
        {"extended sequential", jpeg(0xC1, {0x11}), header(1, std::nullopt)},
        {"lossless", jpeg(0xC3, {0x11}), header(1, std::nullopt)},
        {"a longer frame header", jpeg(0xC0, {0x11}, 4), header(1, std::nullopt)},
        {"fill bytes before the marker", jpeg(0xC0, {0x11}, 0, fill), header(1, std::nullopt)},
        {"a DHT segment first", jpeg(0xC0, {0x11}, 0, dht), header(1, std::nullopt)},
        {"a restart marker first", jpeg(0xC0, {0x11}, 0, restart), header(1, std::nullopt)},
        {"scan data first", jpeg(0xC0, {0x11}, 0, {0xFF, 0xDA, 0x00, 0x02}), std::nullopt},
        {"EOI first", jpeg(0xC0, {0x11}, 0, {0xFF, 0xD9}), std::nullopt},
        {"the frame cut before its components", cut, std::nullopt},
        {"a length one short of the components", shortFrame, std::nullopt},
        {"a segment length of 1", zeroLength, std::nullopt},
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xC0, 0x00}, std::nullopt},
        {"four bytes", {0xFF, 0xD8, 0xFF, 0xC0}, std::nullopt},
        {"a segment running past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x00}, std::nullopt},
        {"zero components", jpeg(0xC0, {}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFJPEGHeader::parse(c.bytes), c.header);
    }
}

}  // namespace
}  // namespace zendry
