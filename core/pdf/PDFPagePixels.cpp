#include "core/pdf/PDFPagePixels.hpp"

#include "core/pdf/PDFNumbers.hpp"

#include <algorithm>
#include <unordered_set>

namespace zendry::pdfpagepixels {

using nlohmann::json;

namespace {

constexpr int kAncestors = 100;

// A negative side counts 0: it would otherwise take pixels off the page's total and let a page over
// the ceiling through.
int64_t side(const json& image, const char* key) {
    const json* value = pdfobjects::member(image, key);
    return std::max<int64_t>(0, value ? pdfnumbers::truncated(*value).value_or(0) : 0);
}

// The first /Resources on the page or, up its /Parent chain, on at most 100 ancestors.
const json* inheritedResources(const PDFObjectTable& objects, const json* node) {
    for (int examined = 0; node && examined <= kAncestors; ++examined) {
        if (const json* resources = pdfobjects::member(*node, "/Resources")) return resources;
        const json* parent = pdfobjects::member(*node, "/Parent");
        node = parent ? pdfobjects::resolveDictionary(objects, *parent) : nullptr;
    }
    return nullptr;
}

// Sums one page. A work list instead of recursion: a long chain of forms must not exhaust the stack,
// and the total does not depend on the order in which the distinct references are met.
int64_t pageTotal(const PDFObjectTable& objects, const json& resources) {
    int64_t total = 0;
    std::unordered_set<std::string> visited;
    std::vector<const json*> pendingResources{&resources};
    std::vector<const json*> pendingValues;

    const auto queueResources = [&](const json* value) {
        const json* dict = pdfobjects::resolveDictionary(objects, *value);
        if (!dict) return;
        for (const char* category : {"/XObject", "/Pattern", "/Font"}) {
            const json* members = pdfobjects::member(*dict, category);
            const json* entries = members ? pdfobjects::resolveDictionary(objects, *members) : nullptr;
            if (!entries) continue;
            for (const json& member : *entries) pendingValues.push_back(&member);
        }
    };

    while (!pendingResources.empty() || !pendingValues.empty()) {
        if (!pendingResources.empty()) {
            const json* next = pendingResources.back();
            pendingResources.pop_back();
            queueResources(next);
            continue;
        }
        const json* value = pendingValues.back();
        pendingValues.pop_back();
        if (value->is_string()) {
            const auto& text = value->get_ref<const std::string&>();
            if (!pdfobjects::endsWithReference(text) || !visited.insert(text).second) continue;
        }
        const json* dict = pdfobjects::resolveDictionary(objects, *value);
        if (!dict) continue;
        const std::string* subtype = pdfobjects::text(*dict, "/Subtype");
        if (subtype && *subtype == "/Image") {
            total = pdfnumbers::saturatingSum(total, pdfnumbers::saturatingProduct(side(*dict, "/Width"), side(*dict, "/Height")));
            for (const char* mask : {"/SMask", "/Mask"})
                if (const json* m = pdfobjects::member(*dict, mask)) pendingValues.push_back(m);
        } else if (const json* inner = pdfobjects::member(*dict, "/Resources")) {
            pendingResources.push_back(inner);
        }
    }
    return total;
}

}  // namespace

std::vector<int64_t> perPage(const PDFObjectTable& objects, const std::vector<std::string>& pages) {
    std::vector<int64_t> totals;
    totals.reserve(pages.size());
    for (const std::string& page : pages) {
        const json reference = page;
        const json* dict = pdfobjects::resolveDictionary(objects, reference);
        const json* resources = dict ? inheritedResources(objects, dict) : nullptr;
        totals.push_back(resources ? pageTotal(objects, *resources) : 0);
    }
    return totals;
}

}  // namespace zendry::pdfpagepixels
