/*
 * Gives strict access to parsed JSON and finds the folder the rule files are in. Each typed reader
 * either returns the value or throws Unusable, so a caller can chain them and catch once for the
 * file. The pointers and references returned point into the caller's document, which must outlive
 * them.
 */
#include "core/files/RuleFile.hpp"

#include "core/files/PlainFile.hpp"

#include <cmath>

namespace zendry::rulefile {

using Json = nlohmann::json;

const Json* member(const Json& object, const char* key) {
    // On a value that is not an object find gives end(), so that too reads as absent.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) throw Unusable{};
    return *value;
}

int64_t integer(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<uint64_t>();
            // Values above INT64_MAX would turn negative in the cast.
            if (u > static_cast<uint64_t>(INT64_MAX)) throw Unusable{};
            return static_cast<int64_t>(u);
        }
        return value.get<int64_t>();
    }
    // 3.0 reads as 3, while 3.5 ends in the throw below.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range; every double below it in magnitude converts exactly when whole.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
    }
    throw Unusable{};
}

double number(const Json& value) {
    if (!value.is_number()) throw Unusable{};
    return value.get<double>();
}

bool boolean(const Json& value) {
    if (!value.is_boolean()) throw Unusable{};
    return value.get<bool>();
}

std::string text(const Json& value) {
    if (!value.is_string()) throw Unusable{};
    return value.get<std::string>();
}

const Json& object(const Json& value) {
    if (!value.is_object()) throw Unusable{};
    return value;
}

const Json& array(const Json& value) {
    if (!value.is_array()) throw Unusable{};
    return value;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    // Far above any real rule file; a bigger one is not read.
    constexpr int64_t kMostRuleBytes = 1 << 20;
    return plainfile::read(path, kMostRuleBytes).text;
}

std::filesystem::path resourcesFolder(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    // Both folder names must match: /usr/libexec/zendry/ZendryWorker goes up two folders to /usr,
    // while a program in /usr/bin goes up one to the same /usr.
    const bool helpersFolder = folder.filename() == "zendry" && folder.parent_path().filename() == "libexec";
    const std::filesystem::path prefix = helpersFolder ? folder.parent_path().parent_path() : folder.parent_path();
    return prefix / "share" / "zendry";
}

}  // namespace zendry::rulefile
