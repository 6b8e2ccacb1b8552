#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zendry {

// Reading the shipped JSON rule files: strict field readers that throw `Unusable` for a value of the
// wrong type, and the places where the install layout keeps the files.
namespace rulefile {

// A field that cannot be read makes the whole file unusable.
struct Unusable {};

// A member that is absent or null reads as absent.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
const nlohmann::json& required(const nlohmann::json& object, const char* key);
// Any whole number that fits 64 bits, written with or without a fraction part.
int64_t integer(const nlohmann::json& value);
double number(const nlohmann::json& value);
bool boolean(const nlohmann::json& value);
std::string text(const nlohmann::json& value);
const nlohmann::json& object(const nlohmann::json& value);
const nlohmann::json& array(const nlohmann::json& value);

// The whole file when it is a regular file (not a link) of at most 1 MiB that can be read.
std::optional<std::string> readWhole(const std::filesystem::path& path);
// The resources folder of the install layout for a program: share/zendry of the prefix that holds
// libexec/zendry (the worker) or bin (the application).
std::filesystem::path resourcesFolder(const std::filesystem::path& executable);

}  // namespace rulefile
}  // namespace zendry
