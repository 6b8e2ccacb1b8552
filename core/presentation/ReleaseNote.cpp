/*
 * Turns release notes from JSON text into values and back. Decoding walks from the array to its
 * objects and their members, checking each type before reading it, so a wrong shape ends in one
 * kind of error, which loading a file turns into an empty list. Build numbers stay text in the
 * notes and are parsed separately.
 */
#include "core/presentation/ReleaseNote.hpp"

#include "core/files/PlainFile.hpp"

#include "base/ZendryError.hpp"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zendry::releasenote {

namespace {

using nlohmann::json;

[[noreturn]] void unreadable() { throw ZendryError("The release notes couldn't be read."); }

// The reference points into the parsed document, which must outlive its use.
const json& member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) unreadable();
    return *found;
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) unreadable();
    return value.get<std::string>();
}

const json& array(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) unreadable();
    return value;
}

ReleaseNote note(const json& object) {
    if (!object.is_object()) unreadable();
    ReleaseNote n{text(object, "version"), text(object, "build"), {}, {}};
    for (const json& h : array(object, "highlights")) {
        if (!h.is_object()) unreadable();
        n.highlights.push_back({text(h, "title"), text(h, "detail")});
    }
    for (const json& s : array(object, "smaller")) {
        if (!s.is_string()) unreadable();
        n.smaller.push_back(s.get<std::string>());
    }
    return n;
}

}  // namespace

std::optional<int64_t> buildNumber(std::string_view text) {
    // from_chars takes a minus sign but no plus sign, and would stop quietly at the first non-digit.
    std::string_view digits = text;
    const bool plus = digits.starts_with('+');
    if (plus) digits.remove_prefix(1);
    // Without the second test "+-5" would lose its plus and then be read as -5.
    if (digits.empty() || (plus && digits.starts_with('-'))) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both checks are needed: "12a" parses as 12 but stops before the end, while
    // 9223372036854775808 reaches the end with a range error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::vector<ReleaseNote> decode(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception&) {
        // Syntax errors are turned into the same error as a wrong member, so callers have a single
        // type to catch.
        unreadable();
    }
    if (!document.is_array()) unreadable();
    std::vector<ReleaseNote> notes;
    for (const json& object : document) notes.push_back(note(object));
    return notes;
}

std::string encode(const std::vector<ReleaseNote>& notes) {
    json document = json::array();
    for (const ReleaseNote& n : notes) {
        json highlights = json::array();
        for (const auto& h : n.highlights) highlights.push_back({{"title", h.title}, {"detail", h.detail}});
        // Each inner pair begins with a string, so the library builds an object from the list
        // rather than an array of arrays. Its default object type sorts the keys, so the order
        // written here doesn't reach the output.
        document.push_back(
            {{"version", n.version}, {"build", n.build}, {"highlights", highlights}, {"smaller", n.smaller}});
    }
    return document.dump(2);
}

std::vector<ReleaseNote> load(const std::filesystem::path& file) {
    const plainfile::Contents contents = plainfile::read(file, 1 << 20);
    if (!contents.text) return {};
    try {
        return decode(*contents.text);
    } catch (const ZendryError&) {
        return {};
    }
}

}  // namespace zendry::releasenote
