/*
 * Decides whether a renderer can draw a document within a fixed work budget. The content streams
 * are first gathered from the pages and the object table, then decoded one by one against a shared
 * byte allowance, and finally handed to the placement walk, which reports whether forms are drawn
 * too often or nested too deep. The entry points differ in where the table, the pages and the
 * stream data come from, and all end in the same check. A file that cannot be opened or parsed as
 * expected counts as not fitting.
 */
#include "core/pdf/PDFContentCheck.hpp"

#include "base/ZendryError.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace zendry::pdfcontentcheck {

using nlohmann::json;
using platform::PdfStreamRead;

namespace {

void addReferences(const json* list, std::set<std::string>& into) {
    if (!list || !list->is_array()) return;
    for (const json& element : *list)
        if (const auto reference = pdfimageplacements::isReference(&element)) into.insert(*reference);
}

void addPageContents(const PDFObjectTable& objects, const std::string& page, std::set<std::string>& into) {
    const json key = page;
    const json* dictionary = pdfimageplacements::resolve(&key, objects);
    const json* contents = dictionary && dictionary->is_object() ? pdfobjects::member(*dictionary, "/Contents") : nullptr;
    if (!contents) return;
    // A reference that leads straight to a stream is the page's one content stream. Anything else
    // is resolved and read as an array of references, so /Contents may also point to an array
    // object.
    if (const auto reference = pdfimageplacements::isReference(contents);
        reference && pdfimageplacements::streamDictionary(*reference, objects)) {
        into.insert(*reference);
        return;
    }
    addReferences(pdfimageplacements::resolve(contents, objects), into);
}

bool names(const json& dictionary, std::string_view key, std::string_view name) {
    const std::string* value = pdfobjects::text(dictionary, key);
    return value && *value == name;
}

// The glyph procedures of every Type 3 font, written out or referenced, anywhere in the table.
void addGlyphProcedures(const PDFObjectTable& objects, std::set<std::string>& into) {
    // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack.
    // References are text and are followed for /CharProcs alone, so objects that refer to each
    // other in a circle do not keep the loop running.
    std::vector<const json*> pending{&objects};
    while (!pending.empty()) {
        const json* current = pending.back();
        pending.pop_back();
        if (!current->is_structured()) continue;
        if (current->is_object() && names(*current, "/Subtype", "/Type3")) {
            const json* procedures = pdfimageplacements::resolve(pdfobjects::member(*current, "/CharProcs"), objects);
            if (procedures && procedures->is_object())
                for (const json& procedure : *procedures)
                    if (const auto reference = pdfimageplacements::isReference(&procedure)) into.insert(*reference);
        }
        for (const json& inner : *current) pending.push_back(&inner);
    }
}

}  // namespace

std::set<std::string> contentStreams(const PDFObjectTable& objects, const std::vector<std::string>& pages) {
    std::set<std::string> streams;
    if (!objects.is_object()) return streams;
    for (const std::string& page : pages) addPageContents(objects, page, streams);
    // Keys look like "obj:12 0 R"; dropping the first four characters leaves the reference form
    // the readers expect. The set takes a stream once, even when it is both a page's contents and
    // a form.
    for (const auto& [key, entry] : objects.items()) {
        if (!key.starts_with("obj:")) continue;
        const json* dictionary = pdfobjects::streamDictionary(entry);
        if (!dictionary) continue;
        // Type 1 is a tiling pattern, which has drawing operators of its own; a shading pattern is
        // type 2 and has none to read.
        const json* pattern = pdfobjects::member(*dictionary, "/PatternType");
        if (names(*dictionary, "/Subtype", "/Form") || (pattern && pattern->is_number() && *pattern == 1))
            streams.insert(key.substr(4));
    }
    addGlyphProcedures(objects, streams);
    return streams;
}

// Works in two stages: decoding bounds the bytes, then the walk over the decoded bytes bounds how
// often and how deep forms are drawn. A small form drawn very often passes the first stage and can
// be caught only by the second.
bool fits(const PDFObjectTable& objects, const std::vector<std::string>& pages, const StreamReader& read,
          pdfimageplacements::WalkBudget budget) {
    // Each stream is decoded once, within what the walk may still tokenize: a stream that needs more
    // could not be walked anyway, and is never inflated further.
    std::map<std::string, std::vector<uint8_t>> decoded;
    // The allowance is shared by all streams: of 64,000,000 bytes, a stream of 40,000,000 leaves
    // 24,000,000 as the limit for the next. Subtracting at most what is left keeps it from going
    // below zero.
    int64_t left = budget.tokenizedBytes;
    for (const std::string& reference : contentStreams(objects, pages)) {
        PdfStreamRead got = read(reference, left);
        switch (got.status) {
            // One stream that is too large or cannot be decoded settles the answer for the whole
            // document. A missing one is skipped and later reported to the walk as absent, and a
            // damaged one counts with the bytes that could be read.
            case PdfStreamRead::Status::overLimit:
            case PdfStreamRead::Status::undecodable:
                return false;
            case PdfStreamRead::Status::missing:
                continue;
            case PdfStreamRead::Status::whole:
            case PdfStreamRead::Status::damaged:
                break;
        }
        left -= std::min(got.size, left);
        decoded[reference] = std::move(got.bytes);
    }
    // The spans given to the walk point into the decoded map, which must therefore stay alive and
    // unchanged until the walk returns.
    const auto walk = pdfimageplacements::find(
        objects, pages,
        [&](const std::string& reference) -> std::optional<std::span<const uint8_t>> {
            const auto at = decoded.find(reference);
            if (at == decoded.end()) return std::nullopt;
            return std::span<const uint8_t>(at->second);
        },
        budget);
    // The walk may report other problems too; just these two mean that the budget or the depth was
    // exceeded, so the rest do not make the document unfit.
    return std::none_of(walk.problems.begin(), walk.problems.end(), [](const std::string& problem) {
        return problem == pdfimageplacements::walkTooLarge || problem == pdfimageplacements::formsTooDeep;
    });
}

namespace {

bool readerFits(const platform::PdfStreamData& data, const PDFObjectTable& objects,
                const std::vector<std::string>& pages, pdfimageplacements::WalkBudget budget) {
    return fits(
        objects, pages,
        [&](const std::string& reference, int64_t limit) {
            // For "12 0 R" the first parse stops at the space after 12, one character is skipped
            // and the second parse reads 0; the rest is not looked at. The test for the end keeps
            // the skip inside the text when nothing follows the number.
            int64_t number = 0, generation = 0;
            const char* at = reference.data();
            const char* end = at + reference.size();
            const auto first = std::from_chars(at, end, number);
            if (first.ec != std::errc() || first.ptr == end) return PdfStreamRead{};
            if (std::from_chars(first.ptr + 1, end, generation).ec != std::errc()) return PdfStreamRead{};
            return data.read(number, generation, limit, true);
        },
        budget);
}

// Turns a failure to open into an empty result, so that callers can answer false instead of
// throwing. Exceptions of other types pass through.
std::optional<platform::PdfStreamData> openData(const std::filesystem::path& file) {
    try {
        return platform::PdfStreamData::open(file);
    } catch (const ZendryError&) {
        return std::nullopt;
    }
}

}  // namespace

bool fileFits(const std::filesystem::path& file, const PDFObjectTable& objects, const std::vector<std::string>& pages,
              pdfimageplacements::WalkBudget budget) {
    const auto data = openData(file);
    return data && readerFits(*data, objects, pages, budget);
}

bool documentFits(const std::filesystem::path& file, pdfimageplacements::WalkBudget budget) {
    const auto data = openData(file);
    const auto text = data ? data->objectTableJSON() : std::nullopt;
    if (!text) return false;
    std::optional<json> document;
    try {
        document = pdfobjects::parseExport(*text);
    } catch (const json::exception&) {
        return false;
    }
    // In qpdf's JSON the "qpdf" member is an array of two: a header with version data, then the
    // object table. Any other shape is refused rather than searched for a table.
    const json* parts = document ? pdfobjects::member(*document, "qpdf") : nullptr;
    if (!parts || !parts->is_array() || parts->size() != 2) return false;
    return readerFits(*data, (*parts)[1], data->pageReferences(), budget);
}

}  // namespace zendry::pdfcontentcheck
