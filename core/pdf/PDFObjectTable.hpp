#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// The object table of a PDF as qpdf's JSON export (format version 2) gives it: a JSON object from entry
// keys ("obj:12 0 R", "trailer") to entries. A value entry holds {"value": ...}; a stream entry holds
// {"stream": {"dict": ..., ...}}. Inside values, references are texts such as "12 0 R" and PDF names
// keep their leading "/". The keys of nlohmann's default object are sorted, which the proofs and
// update documents rely on.
using PDFObjectTable = nlohmann::json;

// Readings of the table that every analysis shares. None of them throws: a value of the wrong shape
// reads as absent (a null pointer).
namespace pdfobjects {

// qpdf reads PDF objects at most 500 deep; an export nested far deeper was not written by it, and
// refusing it keeps every recursive copy, comparison or walk of a table off the end of the stack.
inline constexpr int kNestingLimit = 1'000;

// Parses an export text; nothing when it nests deeper than kNestingLimit. Text that is not JSON
// throws the JSON library's parse error.
std::optional<nlohmann::json> parseExport(std::string_view text);

// A whole text of the form "<digits> <digits> R".
bool isReference(std::string_view text);
// The looser test some readings use: a text that ends with " R".
bool endsWithReference(std::string_view text);

// "obj:" + reference.
std::string entryKey(std::string_view reference);
// The entry of an object, when the table holds it.
const nlohmann::json* entry(const PDFObjectTable& objects, std::string_view reference);

// The member `key` of a JSON object; absent when `value` is not an object or lacks the key.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);
// The member when it is a text.
const std::string* text(const nlohmann::json& value, std::string_view key);

// The dictionary of an entry: its "value" when that is an object, else the "dict" of its "stream"
// when that is an object.
const nlohmann::json* dictionary(const nlohmann::json& entry);
// The stream dictionary of a stream entry ("stream" an object holding an object "dict").
const nlohmann::json* streamDictionary(const nlohmann::json& entry);
// A value read as a dictionary: an object is itself; a text ending with " R" gives the dictionary of
// the entry it names.
const nlohmann::json* resolveDictionary(const PDFObjectTable& objects, const nlohmann::json& value);
// The stricter reading: an object is itself; a text (whatever it looks like) gives the "value" of the
// entry it names when that is an object, so a stream's dictionary does not count.
const nlohmann::json* valueDictionary(const PDFObjectTable& objects, const nlohmann::json& value);

// Calls `visit` with every text found among the values under `value`, at any depth (dictionary keys are
// not looked at), in no particular order. Iterative, so a deep value cannot exhaust the stack.
template <class Visit>
void forEachText(const nlohmann::json& value, Visit&& visit) {
    std::vector<const nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        const nlohmann::json* current = pending.back();
        pending.pop_back();
        if (current->is_string()) visit(current->get_ref<const std::string&>());
        else if (current->is_structured())
            for (const nlohmann::json& inner : *current) pending.push_back(&inner);
    }
}

}  // namespace pdfobjects
}  // namespace zendry
