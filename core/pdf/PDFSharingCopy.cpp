// The sharing copy of an Illustrator PDF: its editing data cut away without touching anything else.
#include "core/pdf/PDFSemanticGraph.hpp"
#include "core/pdf/PDFUpdate.hpp"

#include <map>
#include <set>
#include <string_view>

namespace zendry {

namespace {

using nlohmann::json;

// The keys an /Illustrator dictionary and a /Private dictionary may hold besides the data keys; a
// dictionary holding anything else was not written the way this copy understands, so it is left alone.
const std::set<std::string, std::less<>> kIllustratorKeys = {"/LastModified", "/Private"};
const std::set<std::string, std::less<>> kPrivateKeys = {"/AIMetaData",          "/ContainerVersion",
                                                         "/CreatorVersion",      "/NumBlock",
                                                         "/RoundtripStreamType", "/RoundtripVersion"};

// "/AIPDFPrivateData" followed by one or more decimal digits, nothing else.
bool isPrivateDataKey(std::string_view key) {
    constexpr std::string_view stem = "/AIPDFPrivateData";
    if (!key.starts_with(stem) || key.size() == stem.size()) return false;
    for (char c : key.substr(stem.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

bool refersToStream(const PDFObjectTable& objects, const json& value) {
    if (!value.is_string()) return false;
    const json* found = pdfobjects::entry(objects, value.get_ref<const std::string&>());
    const json* stream = found ? pdfobjects::member(*found, "stream") : nullptr;
    return stream && stream->is_object();
}

bool holdsEditingData(const PDFObjectTable& objects, const json& privateData) {
    bool anyData = false;
    for (const auto& [key, value] : privateData.items()) {
        if (isPrivateDataKey(key)) {
            if (!refersToStream(objects, value)) return false;
            anyData = true;
        } else if (!kPrivateKeys.contains(key)) {
            return false;
        }
    }
    return anyData;
}

// The reference text of the page's /Illustrator dictionary when the page has exactly the shape of a
// page carrying editing data.
const std::string* qualifyingIllustrator(const PDFObjectTable& objects, const json& entry) {
    const json* page = pdfobjects::member(entry, "value");
    if (!page || !page->is_object()) return nullptr;
    const std::string* type = pdfobjects::text(*page, "/Type");
    if (!type || *type != "/Page") return nullptr;
    const json* pieces = pdfobjects::member(*page, "/PieceInfo");
    if (!pieces || !pieces->is_object()) return nullptr;
    const std::string* reference = pdfobjects::text(*pieces, "/Illustrator");
    if (!reference) return nullptr;
    const json* illustrator = pdfobjects::valueDictionary(objects, json(*reference));
    if (!illustrator || !illustrator->contains("/Private")) return nullptr;
    for (const auto& [key, value] : illustrator->items())
        if (!kIllustratorKeys.contains(key)) return nullptr;
    const json* privateData = pdfobjects::valueDictionary(objects, illustrator->at("/Private"));
    if (!privateData || !holdsEditingData(objects, *privateData)) return nullptr;
    return reference;
}

}  // namespace

std::optional<PDFSemanticGraph::SharingCopy> PDFSemanticGraph::illustratorSharingCopy() const {
    std::map<std::string, int64_t> pages;
    for (const auto& [key, entry] : objects.items())
        if (const std::string* reference = qualifyingIllustrator(objects, entry)) ++pages[*reference];
    if (pages.empty()) return std::nullopt;

    std::map<std::string, int64_t> occurrences;
    for (const auto& [reference, count] : pages) occurrences[reference] = 0;
    // How often each reference occurs anywhere in the table's values (keys are not looked at).
    pdfobjects::forEachText(objects, [&](const std::string& text) {
        if (const auto counted = occurrences.find(text); counted != occurrences.end()) ++counted->second;
    });

    SharingCopy copy{*this, {}};
    json replacements = json::object();
    for (const auto& [reference, count] : pages) {
        // Reached from anything but the qualifying pages' piece dictionaries: something else may read
        // the editing data, so it stays.
        if (occurrences[reference] != count) continue;
        json illustrator = *pdfobjects::valueDictionary(objects, json(reference));
        illustrator.erase("/Private");
        const std::string key = pdfobjects::entryKey(reference);
        replacements[key] = pdfupdate::valueEntry(illustrator);
        copy.expected.objects[key] = pdfupdate::valueEntry(std::move(illustrator));
    }
    if (replacements.empty()) return std::nullopt;
    auto update = pdfupdate::document(replacements);
    if (!update) return std::nullopt;
    copy.update = std::move(*update);
    return copy;
}

}  // namespace zendry
