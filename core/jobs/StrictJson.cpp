/*
 * Reads and writes JSON more strictly than the library does by itself. Parsing tracks the keys of
 * each open object to catch repeats, and the field readers go through two shared steps: finding
 * the value, then checking its type and range. Library exceptions are turned into ZendryError, so
 * callers of parse and dump need not handle them.
 */
#include "core/jobs/StrictJson.hpp"

#include "core/jobs/WorkerFile.hpp"
#include "base/ZendryError.hpp"

#include <limits>
#include <set>
#include <vector>

namespace zendry::strictjson {

namespace {

// The pointer refers into the object and is valid only while that object lives unchanged. On a
// value that is not an object find reports nothing, so it would look like a missing key unless
// requireObject was called first.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    // A missing or null value has its own sentence, different from the one fail gives for a wrong
    // type.
    if (value == nullptr) throw ZendryError(std::string(workerfile::missingValue));
    return *value;
}

int64_t integer(const nlohmann::json& value) {
    // The parser stores non-negative integers as unsigned, so these need their own upper bound:
    // 9223372036854775808 is refused here instead of turning negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail();
        return static_cast<int64_t>(u);
    }
    // Negative integers pass. 1.0 and 1e3 are stored as floating point and fail, though their
    // values are whole.
    if (!value.is_number_integer()) fail();
    return value.get<int64_t>();
}

std::string string(const nlohmann::json& value) {
    if (!value.is_string()) fail();
    return value.get<std::string>();
}

}  // namespace

void fail() { throw ZendryError(std::string(workerfile::decodeFailure)); }

nlohmann::json parse(std::string_view text) {
    // One set of keys per open object; a repeated key marks the whole text as undecodable.
    std::vector<std::set<std::string>> keys;
    bool repeated = false;
    // The library accepts a repeated key and keeps one value, so repeats can be seen only during
    // parsing. {"a":1,"b":{"a":2}} passes because the inner object has its own set; {"a":1,"a":2}
    // does not.
    auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
        case nlohmann::json::parse_event_t::object_start: keys.emplace_back(); break;
        case nlohmann::json::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            break;
        case nlohmann::json::parse_event_t::key:
            if (!keys.empty() && parsed.is_string() && !keys.back().insert(parsed.get<std::string>()).second)
                repeated = true;
            break;
        default: break;
        }
        // Returning true keeps every parsed value; false would drop it from the result.
        return true;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                      /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception&) {
        fail();
    }
    if (repeated) fail();
    return value;
}

std::string dump(const nlohmann::ordered_json& value) {
    std::string text;
    try {
        // The strict handler throws on ill-formed UTF-8 instead of replacing or dropping the
        // bytes.
        text = value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        throw ZendryError(std::string(workerfile::encodeFailure));
    }
    // A slash can only stand inside a string here, so every one of them is escaped.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char c : text) {
        // "a/b" is written as "a\/b", which any JSON reader turns back into the same string.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void requireObject(const nlohmann::json& value) {
    if (!value.is_object()) fail();
}

std::string requiredString(const nlohmann::json& object, const char* key) { return string(required(object, key)); }

int64_t requiredInt64(const nlohmann::json& object, const char* key) { return integer(required(object, key)); }

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) return std::nullopt;
    return string(*value);
}

std::optional<int64_t> optionalInt64(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) return std::nullopt;
    return integer(*value);
}

std::optional<int32_t> optionalInt32(const nlohmann::json& object, const char* key) {
    const auto wide = optionalInt64(object, key);
    if (!wide) return std::nullopt;
    // Checked before narrowing, so 2147483648 fails instead of wrapping to a negative number.
    if (*wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max()) fail();
    return static_cast<int32_t>(*wide);
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) fail();
    return value->get<bool>();
}

}  // namespace zendry::strictjson
