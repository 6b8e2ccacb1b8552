#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace zendry {

// The update documents qpdf reads with --update-from-json: {"qpdf": [{"jsonversion": 2}, replacements]},
// written compactly with every object's keys in ascending order. qpdf replaces each named object and
// leaves the others as they are.
namespace pdfupdate {

// A replacement entry holding a new value.
nlohmann::json valueEntry(nlohmann::json value);
// A replacement entry holding a new stream dictionary and the file of its data, already encoded with
// the filters that the dictionary names.
nlohmann::json streamEntry(nlohmann::json dictionary, const std::filesystem::path& datafile);
// The document over a map from entry keys ("obj:12 0 R") to replacement entries; nothing when it
// cannot be encoded (a text that is not UTF-8).
std::optional<std::string> document(const nlohmann::json& replacements);

}  // namespace pdfupdate
}  // namespace zendry
