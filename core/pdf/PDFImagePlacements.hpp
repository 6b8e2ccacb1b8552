#pragma once

#include "core/pdf/PDFObjectTable.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zendry::pdfimageplacements {

// One drawing of an image: the zero-based position of its page in the list walked, the box of its unit
// square in the page's default user space (min x, min y, max x, max y, points) and its pixels per inch
// along its width and height.
struct Placement {
    int64_t page = 0;
    std::array<double, 4> bbox{};
    double dpiX = 0;
    double dpiY = 0;

    bool operator==(const Placement&) const = default;
};

struct Result {
    std::map<std::string, std::vector<Placement>> placements;  // by image reference, in drawing order
    std::vector<std::string> problems;                         // in the order met
    std::map<std::string, int64_t> sites;                      // distinct resource sites per image reference

    bool operator==(const Result&) const = default;
};

// Six numbers a b c d e f of the matrix with rows (a b 0), (c d 0), (e f 1).
using Matrix = std::array<double, 6>;
inline constexpr Matrix identity{1, 0, 0, 1, 0, 0};

// The decoded data of a stream by its reference, or nothing when it was not read. The bytes must stay
// valid while `find` runs.
using ContentSource = std::function<std::optional<std::span<const uint8_t>>(const std::string& reference)>;

// One find call stops walking once it has drawn this many forms, tokenized this many bytes or recorded this
// many image drawings: forms that draw each other many times would otherwise multiply without bound.
struct WalkBudget {
    int64_t formDrawings = 100'000;
    int64_t tokenizedBytes = 256'000'000;
    int64_t placements = 1'000'000;  // image drawings recorded, which are held in memory
};

inline constexpr const char* walkTooLarge = "content walk too large";
// Forms drawn deeper than this are not walked.
inline constexpr int deepestForm = 12;
inline constexpr const char* formsTooDeep = "form nesting over 12";

// Where each image XObject is drawn on the given pages (references in page order), walking page contents
// and the forms they draw with the current transformation matrix. Pure and never throws: what cannot be
// read becomes a problem text, what is not understood is skipped.
Result find(const PDFObjectTable& objects, const std::vector<std::string>& pages, const ContentSource& content,
            WalkBudget budget = {});

// How often each reference text occurs as a value anywhere in the table (dictionary keys never count).
std::map<std::string, int64_t> referenceCounts(const PDFObjectTable& objects);

// The text when the value is a text of the form "<digits> <digits> R".
std::optional<std::string> isReference(const nlohmann::json* value);

// Follows references through the table, at most 32 of them; a stream gives its dictionary.
const nlohmann::json* resolve(const nlohmann::json* value, const PDFObjectTable& objects);
// The stream dictionary of the entry of a reference (not followed further).
const nlohmann::json* streamDictionary(const std::string& reference, const PDFObjectTable& objects);
// The key's raw value and the reference of the node that holds it, climbing /Parent at most 64 nodes.
std::optional<std::pair<const nlohmann::json*, std::string>> inherited(const std::string& node, const std::string& key,
                                                                const PDFObjectTable& objects);
std::optional<double> numericValue(const nlohmann::json* value);
std::optional<Matrix> matrix(const nlohmann::json* value, const PDFObjectTable& objects);
// A page's content streams, each followed by one line feed; nothing when a stream is missing.
std::optional<std::vector<uint8_t>> pageContent(const nlohmann::json& contents, const PDFObjectTable& objects,
                                                const ContentSource& content);
// m applied first, then n.
Matrix concatenate(const Matrix& m, const Matrix& n);

}  // namespace zendry::pdfimageplacements
