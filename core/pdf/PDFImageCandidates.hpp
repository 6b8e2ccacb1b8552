#pragma once

#include "core/pdf/PDFObjectTable.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// One image stream that the in-place image ladder may re-encode as a JPEG.
struct PDFImageCandidate {
    enum class Kind { dct, flate };

    std::string reference;    // "12 0 R"
    nlohmann::json dictionary;  // the stream dictionary as the table holds it
    int64_t width = 0;
    int64_t height = 0;
    int64_t components = 0;   // 1 gray, 3 RGB
    int64_t storedBytes = 0;  // the /Length, 0 when missing
    bool hasSoftMask = false;
    std::vector<std::string> filters;  // in stream order
    Kind kind = Kind::dct;

    bool operator==(const PDFImageCandidate&) const = default;

    // The dictionary the re-encoded JPEG receives: the filters and length dropped, /Filter /DCTDecode,
    // and the new size only when both sides of it are given.
    nlohmann::json replacementDictionary(std::optional<int64_t> width, std::optional<int64_t> height) const;
};

namespace pdfimagecandidates {

// The lossless filters that may stand in a Flate image's chain.
inline constexpr std::array<std::string_view, 10> wrappers{"/FlateDecode", "/Fl",  "/LZWDecode",      "/LZW",
                                                           "/ASCII85Decode", "/A85", "/ASCIIHexDecode", "/AHx",
                                                           "/RunLengthDecode", "/RL"};
bool isWrapper(std::string_view name);

struct Tally {
    int64_t count = 0;
    int64_t bytes = 0;  // the images' stored bytes
    bool operator==(const Tally&) const = default;
};

struct Scan {
    std::vector<PDFImageCandidate> candidates;  // in the text order of their keys
    std::map<std::string, Tally> skipped;       // by skip label
    bool operator==(const Scan&) const = default;
};

// Every image XObject of the table, as a candidate or under the label of the first test it fails.
// Never fails.
Scan scan(const PDFObjectTable& objects, int64_t minSide, int64_t maxPixels);

}  // namespace pdfimagecandidates
}  // namespace zendry
