#pragma once

#include "core/pdf/PDFObjectTable.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace zendry {

// The walk over a whole qpdf dump that refuses documents holding what no copy may lose, and marks those
// a page-drawing rewrite would damage.
namespace pdffeaturescan {

// The /Group reference of one object-table entry, when its dictionary has one as a text.
std::optional<std::string> groupReference(const nlohmann::json& entry);
// The /Group references of every entry.
std::set<std::string> groupReferences(const PDFObjectTable& objects);

struct Scan {
    std::set<std::string> keys;  // document keys that refuse wherever they stand
    const PDFObjectTable& objects;
    std::set<std::string> groups;  // references of transparency-group objects
    // The catalogue dictionary, the one place where /Perms marks a signed document: an encryption
    // dictionary of the newest revision carries a /Perms of its own.
    const nlohmann::json* catalogue = nullptr;
    bool pdfKitUnsafe = false;
    int64_t visits = 0;
};

// Walks `value` at `level`; throws ZendryError with the refusal sentence of the first finding: too
// many values or too deep, an image of a size not handled, a key of the key set, signature flags, an
// attachment or media annotation. May set `scan.pdfKitUnsafe`.
void scanFeatures(const nlohmann::json& value, int level, bool inGroup, Scan& scan);

// The catalogue dictionary the trailer's /Root names.
const nlohmann::json* catalogue(const PDFObjectTable& objects);

}  // namespace pdffeaturescan
}  // namespace zendry
