#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// JSON as the protocol files are written and read: compact output with escaped forward slashes and
// non-ASCII left as UTF-8; strict input, where a value of the wrong JSON type, an integer out of range,
// a fraction in place of an integer or a key given twice in one object is a decoding failure
// (a ZendryError with the system's decode sentence).
namespace strictjson {

// Throws ZendryError when the text is not one JSON value or an object repeats a key.
nlohmann::json parse(std::string_view text);
// Throws ZendryError when a string is not valid UTF-8.
std::string dump(const nlohmann::ordered_json& value);

// Field readers for an object. A key that is missing or null is absent; a required one throws.
std::string requiredString(const nlohmann::json& object, const char* key);
int64_t requiredInt64(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
std::optional<int64_t> optionalInt64(const nlohmann::json& object, const char* key);
std::optional<int32_t> optionalInt32(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
// Throws unless the value is an object.
void requireObject(const nlohmann::json& value);
[[noreturn]] void fail();

}  // namespace strictjson
}  // namespace zendry
