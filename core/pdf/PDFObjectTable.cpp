/*
 * Parses export text and looks values up in the resulting table. The lookups return pointers into
 * the table, not copies, so a result must not outlive the table or a change to that part of it.
 * They all rest on one member lookup that tests the shape first. A reference is followed one step
 * only: an entry whose value is itself a reference gives no dictionary.
 */
#include "core/pdf/PDFObjectTable.hpp"

namespace zendry::pdfobjects {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Advances over one or more digits; false when there is none.
bool digits(std::string_view text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && isAsciiDigit(text[at])) ++at;
    return at > start;
}

}  // namespace

std::optional<nlohmann::json> parseExport(std::string_view text) {
    bool tooDeep = false;
    // Returning true keeps every value; the callback only notes the excess, and the refusal waits
    // until the whole text is parsed. Text that is both too deep and malformed therefore throws
    // instead of giving nothing.
    auto watchDepth = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kNestingLimit) tooDeep = true;
        return true;
    };
    nlohmann::json document = nlohmann::json::parse(text, watchDepth, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    if (tooDeep) return std::nullopt;
    return document;
}

bool isReference(std::string_view text) {
    size_t at = 0;
    // The size is tested before text[at++] reads the separator and steps over it. For "12 0 R", at
    // goes 2, 3, 4, 5, and the R at 5 must be the last character; a second space or a trailing
    // character fails.
    if (!digits(text, at) || at >= text.size() || text[at++] != ' ') return false;
    if (!digits(text, at) || at >= text.size() || text[at++] != ' ') return false;
    return at + 1 == text.size() && text[at] == 'R';
}

bool endsWithReference(std::string_view text) { return text.size() >= 2 && text.substr(text.size() - 2) == " R"; }

std::string entryKey(std::string_view reference) { return "obj:" + std::string(reference); }

const nlohmann::json* entry(const PDFObjectTable& objects, std::string_view reference) {
    return member(objects, entryKey(reference));
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const std::string* text(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

const nlohmann::json* streamDictionary(const nlohmann::json& entry) {
    const nlohmann::json* stream = member(entry, "stream");
    if (!stream) return nullptr;
    const nlohmann::json* dict = member(*stream, "dict");
    return dict && dict->is_object() ? dict : nullptr;
}

const nlohmann::json* dictionary(const nlohmann::json& entry) {
    const nlohmann::json* value = member(entry, "value");
    if (value && value->is_object()) return value;
    return streamDictionary(entry);
}

const nlohmann::json* resolveDictionary(const PDFObjectTable& objects, const nlohmann::json& value) {
    if (value.is_object()) return &value;
    if (!value.is_string()) return nullptr;
    const auto& name = value.get_ref<const std::string&>();
    if (!endsWithReference(name)) return nullptr;
    const nlohmann::json* found = entry(objects, name);
    return found ? dictionary(*found) : nullptr;
}

const nlohmann::json* valueDictionary(const PDFObjectTable& objects, const nlohmann::json& value) {
    if (value.is_object()) return &value;
    if (!value.is_string()) return nullptr;
    const nlohmann::json* found = entry(objects, value.get_ref<const std::string&>());
    const nlohmann::json* dict = found ? member(*found, "value") : nullptr;
    return dict && dict->is_object() ? dict : nullptr;
}

}  // namespace zendry::pdfobjects
