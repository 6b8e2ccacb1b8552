/*
 * Sorts the images of a PDF object table into those that can be recompressed as JPEG and those
 * left alone, tallied by reason. A first pass over the table collects the objects used as masks,
 * and a second classifies each image, which either fills in a candidate or yields the label it is
 * skipped under. Values are looked up through references, since a PDF may store many dictionary
 * entries indirectly. A candidate can then produce the dictionary for its replacement stream.
 */
#include "core/pdf/PDFImageCandidates.hpp"

#include "core/pdf/PDFNumbers.hpp"
#include "core/pdf/PDFStreamWrappers.hpp"

#include <algorithm>
#include <set>

namespace zendry {

using nlohmann::json;

namespace {

constexpr int kResolveLimit = 16;

// A value with its references replaced by the objects they name, at most 16 times. Nothing for a
// reference to a missing object, to an entry that is not a map, or to a stream without a dictionary.
const json* resolve(const PDFObjectTable& objects, const json* value) {
    // The limit ends chains that lead back to themselves. Once it is reached, the value returned
    // may still be a reference text, so callers have to check the type of what they get.
    for (int i = 0; i < kResolveLimit && value && value->is_string() &&
                    pdfobjects::isReference(value->get_ref<const std::string&>());
         ++i) {
        const json* entry = pdfobjects::entry(objects, value->get_ref<const std::string&>());
        if (!entry || !entry->is_object()) return nullptr;
        // For a stream object the dictionary stands in for the object. If it is missing, value
        // becomes null, which ends the loop and is returned.
        if (const json* stream = pdfobjects::member(*entry, "stream")) {
            value = pdfobjects::member(*stream, "dict");
            if (value && !value->is_object()) return nullptr;
        } else {
            value = pdfobjects::member(*entry, "value");
        }
    }
    return value;
}

// Null means either that the key is missing or that its reference leads nowhere; callers that must
// tell the two apart test for the key first.
const json* resolved(const PDFObjectTable& objects, const json& dict, std::string_view key) {
    const json* value = pdfobjects::member(dict, key);
    return value ? resolve(objects, value) : nullptr;
}

std::optional<int64_t> integer(const PDFObjectTable& objects, const json& dict, std::string_view key) {
    const json* value = resolved(objects, dict, key);
    return value ? pdfnumbers::truncated(*value) : std::nullopt;
}

// The stream dictionary of the object a reference text names, when it holds a stream.
const json* referencedStream(const PDFObjectTable& objects, const json& value) {
    // Takes one step only: a reference to an object that is itself just a reference yields
    // nothing.
    if (!value.is_string() || !pdfobjects::isReference(value.get_ref<const std::string&>())) return nullptr;
    const json* entry = pdfobjects::entry(objects, value.get_ref<const std::string&>());
    return entry ? pdfobjects::streamDictionary(*entry) : nullptr;
}

bool isImage(const json& dict) {
    const std::string* subtype = pdfobjects::text(dict, "/Subtype");
    return subtype && *subtype == "/Image";
}

// The label of a chain that is neither a JPEG nor a Flate chain; nothing when it is one of them.
std::optional<std::string> chainKind(const std::vector<std::string>& chain, PDFImageCandidate::Kind& kind) {
    const auto any = [&](auto test) { return std::any_of(chain.begin(), chain.end(), test); };
    // Filters are listed in decoding order, so the last one names the actual image coding.
    // ["/FlateDecode", "/DCTDecode"] is a JPEG inside a Flate wrapper and counts as a JPEG if that
    // wrapper is supported.
    if (!chain.empty() && (chain.back() == "/DCTDecode" || chain.back() == "/DCT")) {
        if (!std::all_of(chain.begin(), chain.end() - 1, [](const std::string& f) { return pdfstreamwrappers::isSupported(f); }))
            return "filter";
        kind = PDFImageCandidate::Kind::dct;
        return std::nullopt;
    }
    // An empty chain passes the first test, as all_of does on no elements, but fails the second
    // and so is not taken for Flate.
    if (std::all_of(chain.begin(), chain.end(), [](const std::string& f) { return pdfimagecandidates::isWrapper(f); }) &&
        any([](const std::string& f) { return f == "/FlateDecode" || f == "/Fl"; })) {
        kind = PDFImageCandidate::Kind::flate;
        return std::nullopt;
    }
    if (chain.empty()) return "lossless (not Flate)";
    // The named codecs are tested before the general "filter" label, which would otherwise claim
    // them. What falls through to the end consists of wrappers alone, without Flate among them.
    if (any([](const std::string& f) { return f == "/JPXDecode"; })) return "JPX";
    if (any([](const std::string& f) { return f == "/JBIG2Decode"; })) return "JBIG2";
    if (any([](const std::string& f) { return f.starts_with("/CCITT") || f == "/CCF"; })) return "CCITT";
    if (any([](const std::string& f) { return !pdfimagecandidates::isWrapper(f); })) return "filter";
    return "lossless (not Flate)";
}

// The resolved /Filter as a list of names; nothing when it cannot be one.
std::optional<std::vector<std::string>> filterChain(const PDFObjectTable& objects, const json& dict) {
    const json* filter = resolved(objects, dict, "/Filter");
    // A filter that is absent, or whose reference leads nowhere, means unfiltered data, which is
    // an empty chain and not an error.
    if (!filter) return std::vector<std::string>{};
    if (filter->is_string()) return std::vector<std::string>{filter->get<std::string>()};
    if (!filter->is_array()) return std::nullopt;
    std::vector<std::string> chain;
    for (const json& element : *filter) {
        // Elements are taken as they stand; a reference inside the array is not followed and its
        // text is treated as a filter name.
        if (!element.is_string()) return std::nullopt;
        chain.push_back(element.get<std::string>());
    }
    return chain;
}

// Only grey and RGB are accepted, by device name or as an ICC profile with 1 or 3 components.
// CMYK, indexed and other spaces yield nothing, and the image is skipped under "colour space".
std::optional<int64_t> components(const PDFObjectTable& objects, const json& dict) {
    const json* space = resolved(objects, dict, "/ColorSpace");
    if (!space) return std::nullopt;
    if (space->is_string()) {
        if (*space == "/DeviceGray") return 1;
        if (*space == "/DeviceRGB") return 3;
        return std::nullopt;
    }
    if (!space->is_array() || space->size() != 2 || (*space)[0] != "/ICCBased") return std::nullopt;
    const json* profile = referencedStream(objects, (*space)[1]);
    if (!profile) return std::nullopt;
    const auto n = integer(objects, *profile, "/N");
    if (n == 1 || n == 3) return n;
    return std::nullopt;
}

// The default maps each component to 0 through 1, so even positions must be 0 and odd ones 1: [0
// 1] for grey, [0 1 0 1 0 1] for RGB. An inverted [1 0] fails, as does an array of the wrong
// length.
bool defaultDecode(const PDFObjectTable& objects, const json& decode, int64_t components) {
    if (!decode.is_array() || static_cast<int64_t>(decode.size()) != 2 * components) return false;
    for (size_t i = 0; i < decode.size(); ++i) {
        const json* value = resolve(objects, &decode[i]);
        if (!value || !value->is_number() || value->get<double>() != (i % 2 == 0 ? 0.0 : 1.0)) return false;
    }
    return true;
}

// The label the image is skipped under, or nothing when it is a candidate (then filled in).
std::optional<std::string> classify(const PDFObjectTable& objects, const json& dict, const std::set<std::string>& masks,
                                    int64_t minSide, int64_t maxPixels, PDFImageCandidate& image) {
    // The first test that applies gives the label, so the order of the tests decides where an
    // image with several obstacles is tallied. Fields of the image are filled in along the way;
    // after a label they are incomplete and the caller drops the image.
    if (masks.contains(image.reference)) return "a mask";
    if (const json* stencil = pdfobjects::member(dict, "/ImageMask"); stencil && stencil->is_boolean() && stencil->get<bool>())
        return "stencil mask";

    const auto chain = filterChain(objects, dict);
    if (!chain) return "filter";
    if (auto label = chainKind(*chain, image.kind)) return label;
    image.filters = *chain;

    // A missing or unreadable depth is an empty optional, which also differs from 8.
    if (integer(objects, dict, "/BitsPerComponent") != 8) return "not 8-bit";
    const auto count = components(objects, dict);
    if (!count) return "colour space";
    image.components = *count;
    // Testing for the key first makes a /Decode whose reference leads nowhere a reason to skip,
    // instead of passing for an absent one.
    if (dict.contains("/Decode")) {
        const json* decode = resolved(objects, dict, "/Decode");
        if (!decode || !defaultDecode(objects, *decode, *count)) return "Decode array";
    }
    // An array gives ranges of sample values to leave transparent, which lossy coding would shift.
    // A /Mask that is a separate stream does not stop the image here.
    if (const json* mask = resolved(objects, dict, "/Mask"); mask && mask->is_array()) return "colour-key mask";
    if (dict.contains("/Alternates") || dict.contains("/OPI")) return "Alternates or OPI";
    if (image.kind == PDFImageCandidate::Kind::dct && dict.contains("/DecodeParms")) {
        // For a JPEG chain just an array of nulls is accepted, such as [null null] for two filters
        // without parameters; a dictionary is not.
        const json* parms = resolved(objects, dict, "/DecodeParms");
        if (!parms || !parms->is_array() ||
            !std::all_of(parms->begin(), parms->end(), [](const json& e) { return e.is_null(); }))
            return "DecodeParms";
    }
    if (const json* softMask = pdfobjects::member(dict, "/SMask")) {
        const json* mask = referencedStream(objects, *softMask);
        // /Matte says that the colours were already blended with a matte colour, which ties them
        // to the mask's values. A soft mask that is not a reference to a stream gets the same
        // label.
        if (!mask || mask->contains("/Matte")) return "soft mask with Matte";
        image.hasSoftMask = true;
    }
    if (dict.contains("/SMaskInData")) return "SMaskInData";

    const auto width = integer(objects, dict, "/Width");
    const auto height = integer(objects, dict, "/Height");
    if (!width || !height || *width < minSide || *height < minSide) return "too small";
    // The product saturates, so huge sides cannot wrap round to a small number and slip under the
    // limit. An image of exactly maxPixels is accepted.
    if (pdfnumbers::saturatingProduct(*width, *height) > maxPixels) return "over 40 MP";
    image.width = *width;
    image.height = *height;
    return std::nullopt;
}

}  // namespace

// Starts from the stored dictionary so that entries such as the colour space and the soft mask
// carry over. The filter, its parameters and the length describe the old data and are removed. The
// size changes only when both sides are given; a single one is ignored.
json PDFImageCandidate::replacementDictionary(std::optional<int64_t> newWidth, std::optional<int64_t> newHeight) const {
    json out = dictionary;
    if (out.is_object()) {
        for (const char* key : {"/Filter", "/DecodeParms", "/Length"}) out.erase(key);
    } else {
        out = json::object();
    }
    out["/Filter"] = "/DCTDecode";
    if (newWidth && newHeight) {
        out["/Width"] = *newWidth;
        out["/Height"] = *newHeight;
    }
    return out;
}

namespace pdfimagecandidates {

bool isWrapper(std::string_view name) { return std::find(wrappers.begin(), wrappers.end(), name) != wrappers.end(); }

Scan scan(const PDFObjectTable& objects, int64_t minSide, int64_t maxPixels) {
    Scan result;
    if (!objects.is_object()) return result;

    // Masks have to be known before any image is judged, because a mask can come earlier in the
    // table than the image that uses it, such as "obj:3 0 R" used by "obj:9 0 R".
    std::set<std::string> masks;
    for (const auto& [key, entry] : objects.items()) {
        const json* dict = key.starts_with("obj:") ? pdfobjects::streamDictionary(entry) : nullptr;
        if (!dict || !isImage(*dict)) continue;
        for (const char* name : {"/SMask", "/Mask"}) {
            const std::string* ref = pdfobjects::text(*dict, name);
            if (ref && pdfobjects::isReference(*ref)) masks.insert(*ref);
        }
    }

    // The table's keys are already in ascending text order.
    for (const auto& [key, entry] : objects.items()) {
        const json* dict = key.starts_with("obj:") ? pdfobjects::streamDictionary(entry) : nullptr;
        if (!dict || dict->empty() || !isImage(*dict)) continue;
        PDFImageCandidate image;
        // Candidates keep the table's text order, in which "10 0 R" comes before "9 0 R".
        image.reference = key.substr(4);
        // Set before classification because skipped images are tallied with their bytes too; a
        // length that is missing or unreadable adds 0.
        image.storedBytes = integer(objects, *dict, "/Length").value_or(0);
        if (const auto label = classify(objects, *dict, masks, minSide, maxPixels, image)) {
            Tally& tally = result.skipped[*label];
            tally.count = pdfnumbers::saturatingSum(tally.count, 1);
            tally.bytes = pdfnumbers::saturatingSum(tally.bytes, image.storedBytes);
            continue;
        }
        image.dictionary = *dict;
        result.candidates.push_back(std::move(image));
    }
    return result;
}

}  // namespace pdfimagecandidates
}  // namespace zendry
