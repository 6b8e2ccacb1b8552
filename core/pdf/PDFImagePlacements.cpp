/*
 * Walks page content operator by operator under a current transformation matrix and notes where,
 * and at what pixel density, image XObjects land. find feeds its pages to one Finder: page joins
 * the content streams and passes them through tokenizeWithin to handle, which calls image or form,
 * and form goes back into tokenizeWithin with a nested Walk. Each Walk holds the state of one
 * content stream, while results and budget counters are shared by all pages. finish moves the
 * result out, so it comes last.
 */
#include "core/pdf/PDFImagePlacements.hpp"

#include "core/imaging/RasterResolution.hpp"
#include "core/pdf/PDFContentTokenizer.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace zendry::pdfimageplacements {

using nlohmann::json;

std::optional<std::string> isReference(const json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (!pdfobjects::isReference(text)) return std::nullopt;
    return text;
}

// The step limit ends reference cycles. When it is reached, the last value comes back as it
// stands, possibly still a reference text, so callers test the type of what they get.
const json* resolve(const json* value, const PDFObjectTable& objects) {
    for (int i = 0; i < 32; ++i) {
        if (!value) return nullptr;
        const auto reference = isReference(value);
        if (!reference) return value;
        const json* entry = pdfobjects::entry(objects, *reference);
        if (!entry || !entry->is_object()) return nullptr;
        const json* stream = pdfobjects::member(*entry, "stream");
        if (stream && stream->is_object()) {
            if (stream->empty()) return nullptr;
            value = pdfobjects::member(*stream, "dict");
        } else {
            value = pdfobjects::member(*entry, "value");
        }
    }
    return value;
}

const json* streamDictionary(const std::string& reference, const PDFObjectTable& objects) {
    const json* entry = pdfobjects::entry(objects, reference);
    return entry ? pdfobjects::streamDictionary(*entry) : nullptr;
}

// The holder's reference is returned because page builds a resource key from it: two pages that
// inherit direct /Resources from one parent node get the same key. The node limit ends a cyclic
// /Parent chain.
std::optional<std::pair<const json*, std::string>> inherited(const std::string& node, const std::string& key,
                                                             const PDFObjectTable& objects) {
    std::string current = node;
    for (int i = 0; i < 64; ++i) {
        const json reference = current;
        const json* dictionary = resolve(&reference, objects);
        if (!dictionary || !dictionary->is_object()) return std::nullopt;
        if (const json* value = pdfobjects::member(*dictionary, key)) return std::pair{value, current};
        const auto parent = isReference(pdfobjects::member(*dictionary, "/Parent"));
        if (!parent) return std::nullopt;
        current = *parent;
    }
    return std::nullopt;
}

std::optional<double> numericValue(const json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<Matrix> matrix(const json* value, const PDFObjectTable& objects) {
    const json* list = resolve(value, objects);
    if (!list || !list->is_array() || list->size() != 6) return std::nullopt;
    Matrix m{};
    for (size_t i = 0; i < 6; ++i) {
        const auto number = numericValue(resolve(&(*list)[i], objects));
        if (!number) return std::nullopt;
        m[i] = *number;
    }
    return m;
}

std::optional<std::vector<uint8_t>> pageContent(const json& contents, const PDFObjectTable& objects,
                                                const ContentSource& content) {
    std::vector<std::string> streams;
    const auto direct = isReference(&contents);
    // The stream test comes first because resolve would turn a stream reference into its
    // dictionary. A reference to an array fails the test and is resolved in the other branch.
    if (direct && streamDictionary(*direct, objects)) {
        streams.push_back(*direct);
    } else {
        const json* list = resolve(&contents, objects);
        if (!list || !list->is_array()) return std::nullopt;
        for (const auto& element : *list) {
            const auto reference = isReference(&element);
            if (!reference) return std::nullopt;
            streams.push_back(*reference);
        }
    }
    std::vector<uint8_t> bytes;
    for (const auto& reference : streams) {
        const auto data = content(reference);
        if (!data) return std::nullopt;
        bytes.insert(bytes.end(), data->begin(), data->end());
        // Keeps tokens of neighbouring streams apart: a stream ending in q before one starting
        // with Q would otherwise read as qQ.
        bytes.push_back(0x0A);
    }
    return bytes;
}

Matrix concatenate(const Matrix& m, const Matrix& n) {
    using Transform = RasterResolution::Transform;
    const auto t = Transform{m[0], m[1], m[2], m[3], m[4], m[5]}.concat(Transform{n[0], n[1], n[2], n[3], n[4], n[5]});
    return {t.a, t.b, t.c, t.d, t.tx, t.ty};
}

namespace {

const json emptyDictionary = json::object();

const json& dictionaryOrEmpty(const json* value) { return value && value->is_object() ? *value : emptyDictionary; }

class Finder {
public:
    Finder(const PDFObjectTable& objects, const ContentSource& content, WalkBudget budget)
        : objects_(objects), content_(content), budget_(budget) {}

    // State of one content stream. Each drawn form gets its own, so unbalanced q and Q inside it
    // cannot disturb the caller's matrix stack.
    struct Walk {
        std::vector<Matrix> stack;
        Matrix ctm = identity;
        const json* xobjects = &emptyDictionary;
        std::string scopeKey;
        std::string resourcesKey;
        const json* resources = nullptr;  // the raw /Resources value a form without its own inherits
        int64_t page = 0;
        // Kept per branch, not as a global visited set: a form drawn twice side by side is walked
        // twice, while one that draws itself, directly or through others, is stopped.
        std::vector<std::string> path;  // forms on the drawing path
        int depth = 0;
    };

    void page(const std::string& reference, int64_t position) {
        const json key = reference;
        const json* page = resolve(&key, objects_);
        if (!page || !page->is_object()) return;
        const json* contents = pdfobjects::member(*page, "/Contents");
        if (!contents) return;
        const auto bytes = pageContent(*contents, objects_, content_);
        if (!bytes) {
            result_.problems.push_back("page " + std::to_string(position) + " content unreadable");
            return;
        }
        Walk walk;
        walk.page = position;
        walk.resourcesKey = "none";
        if (const auto found = inherited(reference, "/Resources", objects_)) {
            walk.resources = found->first;
            const auto resourcesReference = isReference(found->first);
            walk.resourcesKey = resourcesReference ? "ref:" + *resourcesReference : "in:" + found->second + "/Resources";
        }
        // A Do operator alone takes two bytes. An empty stream still arrives here as the one line
        // feed pageContent adds.
        if (bytes->size() < 2) return;
        scope(walk);
        tokenizeWithin(*bytes, walk);
    }

    Result finish() {
        for (const auto& [reference, sites] : sites_) result_.sites[reference] = static_cast<int64_t>(sites.size());
        return std::move(result_);
    }

private:
    // The XObject dictionary of the walk's resources and the key that names it.
    void scope(Walk& walk) const {
        // Needs resources and resourcesKey set beforehand. An indirect /XObject is keyed by its
        // own reference, so two resource dictionaries sharing 9 0 R give one site per name; a
        // direct one takes its resources' key plus /XObject.
        const json& resources = dictionaryOrEmpty(resolve(walk.resources, objects_));
        const json* raw = pdfobjects::member(resources, "/XObject");
        walk.xobjects = &dictionaryOrEmpty(resolve(raw, objects_));
        if (const auto reference = isReference(raw)) walk.scopeKey = "ref:" + *reference;
        else if (walk.resourcesKey == "none") walk.scopeKey = "none";
        else walk.scopeKey = walk.resourcesKey + "/XObject";
    }

    void exhaust() {
        if (exhausted_) return;
        exhausted_ = true;
        result_.problems.emplace_back(walkTooLarge);
    }

    void tokenizeWithin(std::span<const uint8_t> bytes, Walk& walk) {
        if (exhausted_) return;
        // Bytes are charged again on each drawing, so a 1,000-byte form drawn 50 times costs
        // 50,000.
        tokenized_ += static_cast<int64_t>(bytes.size());
        if (tokenized_ > budget_.tokenizedBytes) return exhaust();
        tokenize(bytes, [&](std::string_view op, const std::vector<Operand>& operands) { handle(walk, op, operands); });
    }

    void handle(Walk& walk, std::string_view op, const std::vector<Operand>& operands) {
        // The budget can run out inside a nested form while the calling streams still have
        // operators to deliver.
        if (exhausted_) return;
        if (op == "q") {
            walk.stack.push_back(walk.ctm);
        } else if (op == "Q") {
            if (!walk.stack.empty()) {
                walk.ctm = walk.stack.back();
                walk.stack.pop_back();
            }
        } else if (op == "cm") {
            // Only the last six operands count, and all must be numbers: of eight the first two
            // are skipped, and with five the operator has no effect.
            const size_t first = operands.size() > 6 ? operands.size() - 6 : 0;
            Matrix m{};
            size_t count = 0;
            for (size_t i = first; i < operands.size(); ++i)
                if (operands[i].kind == Operand::Kind::number && count < 6) m[count++] = operands[i].number;
            // The new matrix acts first, within the current space: under a scale of 2, a shift by
            // 10 moves the origin by 20.
            if (count == 6 && operands.size() - first == 6) walk.ctm = concatenate(m, walk.ctm);
        } else if (op == "Do") {
            if (operands.empty() || operands.back().kind != Operand::Kind::name) return;
            const std::string& name = operands.back().name;
            const auto reference = isReference(pdfobjects::member(*walk.xobjects, name));
            if (!reference) return;
            const json* dictionary = streamDictionary(*reference, objects_);
            if (!dictionary || dictionary->empty()) return;
            const std::string* subtype = pdfobjects::text(*dictionary, "/Subtype");
            if (!subtype) return;
            if (*subtype == "/Image") image(walk, *reference, name, *dictionary);
            else if (*subtype == "/Form") form(walk, *reference, *dictionary);
        }
    }

    void image(const Walk& walk, const std::string& reference, const std::string& name, const json& dictionary) {
        // Recorded before the size checks, so an image without a usable /Width or with a collapsed
        // matrix still counts as a site though it gets no placement. Repeated drawings from one
        // site count once.
        sites_[reference].insert(walk.scopeKey + "|" + name);
        const auto w = numericValue(resolve(pdfobjects::member(dictionary, "/Width"), objects_));
        const auto h = numericValue(resolve(pdfobjects::member(dictionary, "/Height"), objects_));
        const auto& [a, b, c, d, e, f] = walk.ctm;
        const double sx = std::hypot(a, b);
        const double sy = std::hypot(c, d);
        // The negated comparisons turn away NaN too, and the divisions below need sides above
        // zero.
        if (!w || !h || !(sx > 0.000001) || !(sy > 0.000001)) return;
        // All four mapped corners are compared, since rotation or mirroring changes which is
        // outermost. The matrix 0 100 -50 0 200 300 gives the box 150, 300, 200, 400.
        const std::array<double, 4> xs{e, a + e, c + e, a + c + e};
        const std::array<double, 4> ys{f, b + f, d + f, b + d + f};
        Placement placement;
        placement.page = walk.page;
        placement.bbox = {*std::min_element(xs.begin(), xs.end()), *std::min_element(ys.begin(), ys.end()),
                          *std::max_element(xs.begin(), xs.end()), *std::max_element(ys.begin(), ys.end())};
        // With 72 points to the inch, 600 pixels across 144 points give 600 / 2 = 300.
        placement.dpiX = *w / (sx / 72);
        placement.dpiY = *h / (sy / 72);
        if (++placementCount_ > budget_.placements) return exhaust();
        result_.placements[reference].push_back(placement);
    }

    void form(const Walk& walk, const std::string& reference, const json& dictionary) {
        if (std::find(walk.path.begin(), walk.path.end(), reference) != walk.path.end()) return;
        if (++formDrawings_ > budget_.formDrawings) return exhaust();
        const auto bytes = content_(reference);
        if (!bytes) {
            result_.problems.push_back("form " + reference + " unreadable");
            return;
        }
        Walk inner;
        // Own /Resources replace the caller's entirely. Otherwise value and key are both taken
        // over, so the same name drawn in the form and by its caller is one site.
        if (const json* own = pdfobjects::member(dictionary, "/Resources")) {
            inner.resources = own;
            const auto resourcesReference = isReference(own);
            inner.resourcesKey = resourcesReference ? "ref:" + *resourcesReference : "in:" + reference + "/Resources";
        } else {
            inner.resources = walk.resources;
            inner.resourcesKey = walk.resourcesKey;
        }
        // The form's /Matrix acts before the matrix in force at the Do; a missing or malformed one
        // counts as identity.
        inner.ctm = concatenate(matrix(pdfobjects::member(dictionary, "/Matrix"), objects_).value_or(identity), walk.ctm);
        inner.depth = walk.depth + 1;
        // Page content has depth 0, so forms at depths 1 to 12 are walked and one at 13 is
        // reported.
        if (inner.depth > deepestForm) {
            result_.problems.emplace_back(formsTooDeep);
            return;
        }
        if (bytes->size() < 2) return;
        scope(inner);
        inner.page = walk.page;
        inner.path = walk.path;
        inner.path.push_back(reference);
        tokenizeWithin(*bytes, inner);
    }

    const PDFObjectTable& objects_;
    const ContentSource& content_;
    const WalkBudget budget_;
    Result result_;
    std::map<std::string, std::set<std::string>> sites_;
    int64_t formDrawings_ = 0;
    int64_t placementCount_ = 0;
    int64_t tokenized_ = 0;
    bool exhausted_ = false;
};

}  // namespace

Result find(const PDFObjectTable& objects, const std::vector<std::string>& pages, const ContentSource& content,
            WalkBudget budget) {
    Finder finder(objects, content, budget);
    for (size_t i = 0; i < pages.size(); ++i) finder.page(pages[i], static_cast<int64_t>(i));
    return finder.finish();
}

// Counts by exact spelling, whether or not the object exists. A reference that never occurs has no
// entry.
std::map<std::string, int64_t> referenceCounts(const PDFObjectTable& objects) {
    std::map<std::string, int64_t> counts;
    pdfobjects::forEachText(objects, [&](const std::string& text) {
        if (pdfobjects::isReference(text)) ++counts[text];
    });
    return counts;
}

}  // namespace zendry::pdfimageplacements
