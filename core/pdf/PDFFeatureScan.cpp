/*
 * Walks a JSON dump of a PDF depth first, throwing at the first thing that rules the document out
 * and setting a flag for features a PDFKit rewrite would harm. One Scan is passed down the whole
 * recursion and holds the visit counter, the flag and the lookups. The group references and the
 * catalogue pointer have to be filled in before the walk, from the same table that is walked.
 * Whether a value belongs to a transparency group is handed from parent to child, since the value
 * itself does not show it.
 */
#include "core/pdf/PDFFeatureScan.hpp"

#include "base/ZendryError.hpp"
#include "core/pdf/PDFNumbers.hpp"
#include "core/sentences/Refusals.hpp"

#include <cmath>

namespace zendry::pdffeaturescan {

using nlohmann::json;

namespace {

// The limits are inclusive: the 99,999th value is still accepted, and so is an image of 8,000 by
// 5,000, which is exactly 40,000,000 pixels.
constexpr int64_t kVisitLimit = 99'999;
constexpr int kLevelLimit = 99;
constexpr double kSideLimit = 40'000;
constexpr double kPixelLimit = 40'000'000;

[[noreturn]] void refuse(const std::string& sentence) { throw ZendryError(sentence); }

[[noreturn]] void refuseFeature(const std::string& name) {
    // A name without a matching feature still refuses the document, with the general sentence.
    const auto feature = refusals::pdffeature::fromPdfName(name);
    refuse(feature ? refusals::pdffeature::sentence(*feature) : refusals::pdfTooComplex());
}

bool hasAny(const json& dict, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (dict.contains(key)) return true;
    return false;
}

// A side of an image: a whole number from 1 to 40,000.
std::optional<double> side(const json& image, const char* key) {
    const json* value = pdfobjects::member(image, key);
    if (!value || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    // Written as a negated range so that a value that is not a number fails as well.
    if (!(number >= 1 && number <= kSideLimit) || std::trunc(number) != number) return std::nullopt;
    return number;
}

// Follows at most one reference. A reference that leads nowhere stays a text, yields no bits and
// so counts as not clear, which makes the caller refuse.
bool signatureFlagsClear(const PDFObjectTable& objects, const json& flags) {
    const json* value = &flags;
    if (value->is_string()) {
        const json* entry = pdfobjects::entry(objects, value->get_ref<const std::string&>());
        if (const json* resolved = entry ? pdfobjects::member(*entry, "value") : nullptr) value = resolved;
    }
    const auto bits = value->is_number() ? pdfnumbers::truncated(*value) : std::nullopt;
    // The two lowest bits say that signatures exist and that the file may only be appended to; 4
    // passes, while 1, 2 and 3 do not.
    return bits && (*bits & 3) == 0;
}

}  // namespace

std::optional<std::string> groupReference(const json& entry) {
    const json* dict = pdfobjects::dictionary(entry);
    const std::string* group = dict ? pdfobjects::text(*dict, "/Group") : nullptr;
    return group ? std::optional(*group) : std::nullopt;
}

std::set<std::string> groupReferences(const PDFObjectTable& objects) {
    std::set<std::string> groups;
    if (!objects.is_object()) return groups;
    for (const auto& [key, entry] : objects.items())
        if (auto group = groupReference(entry)) groups.insert(std::move(*group));
    return groups;
}

// Follows trailer, value, /Root and the named entry, giving null as soon as a link is missing. The
// result points into the table, so the table must outlive it.
const json* catalogue(const PDFObjectTable& objects) {
    const json* trailer = pdfobjects::member(objects, "trailer");
    const json* value = trailer ? pdfobjects::member(*trailer, "value") : nullptr;
    const std::string* root = value ? pdfobjects::text(*value, "/Root") : nullptr;
    const json* entry = root ? pdfobjects::entry(objects, *root) : nullptr;
    const json* dict = entry ? pdfobjects::member(*entry, "value") : nullptr;
    return dict && dict->is_object() ? dict : nullptr;
}

void scanFeatures(const json& value, int level, bool inGroup, Scan& scan) {
    // Counts scalars as well as containers, and runs before anything else so that the level limit
    // also bounds the recursion on the call stack.
    if (++scan.visits > kVisitLimit || level > kLevelLimit) refuse(refusals::pdfTooComplex());
    if (value.is_array()) {
        for (const json& element : value) scanFeatures(element, level + 1, false, scan);
        return;
    }
    if (!value.is_object()) return;

    if (hasAny(value, {"/Metadata", "/OCProperties", "/PieceInfo", "/SMask", "/ca", "/CA", "/PageLabels", "/Trans",
                       "/OpenAction"}))
        scan.pdfKitUnsafe = true;
    for (const std::string& key : refusals::pdffeature::pdfKitDropsKeys())
        if (value.contains(key)) scan.pdfKitUnsafe = true;

    if (const std::string* subtype = pdfobjects::text(value, "/Subtype"); subtype && *subtype == "/Image") {
        // The sides must stand in the dictionary as numbers: a missing, fractional or referenced
        // side is refused with the same sentence as one that is too large.
        const auto width = side(value, "/Width");
        const auto height = side(value, "/Height");
        if (!width || !height || *width * *height > kPixelLimit) refuse(refusals::pdfImageTooLarge());
    }

    for (const auto& [key, member] : value.items()) {
        // The catalogue is recognised by address, not by content, so the walk has to run over the
        // very table the pointer was taken from; in a copy, its /Perms would go unnoticed.
        if (scan.keys.contains(key) && (key != "/Perms" || &value == scan.catalogue)) refuseFeature(key);
        if (refusals::pdffeature::keptInPlaceKeys().contains(key)) scan.pdfKitUnsafe = true;
        if (key == "/SigFlags" && !signatureFlagsClear(scan.objects, member))
            refuse(refusals::pdffeature::sentence(refusals::PDFFeature::signature));
        if (key == "/Subtype" && member.is_string() &&
            refusals::pdffeature::annotationSubtypes().contains(member.get_ref<const std::string&>()))
            refuseFeature(member.get<std::string>());
        if (key == "/S" && member == "/Transparency" && inGroup) {
            const std::string* type = pdfobjects::text(value, "/Type");
            if (!value.contains("/Type") || (type && *type == "/Group")) scan.pdfKitUnsafe = true;
        }
        // Three ways lead into a group: directly under /Group, through an entry whose reference is
        // in the set, or on through that entry's "value". With "7 0 R" in the set, "obj:7 0 R" is
        // marked, passes the mark to its "value", and the /S there is then checked.
        const bool childInGroup = key == "/Group" || (key == "value" && inGroup) ||
                                  (key.starts_with("obj:") && scan.groups.contains(key.substr(4)));
        scanFeatures(member, level + 1, childInGroup, scan);
    }
}

}  // namespace zendry::pdffeaturescan
