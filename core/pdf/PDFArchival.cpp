/*
 * Reads a document's standards claim out of its XMP packet by plain text search, without parsing
 * the XML, so an identifier counts wherever it stands in the packet.
 */
#include "core/pdf/PDFArchival.hpp"

#include <algorithm>

namespace zendry::pdfarchival {

PDFArchival classify(const std::optional<std::string>& xmp, const std::vector<std::string>& outputIntentSubtypes) {
    const std::string_view text = xmp ? std::string_view(*xmp) : std::string_view();
    const auto holds = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
    if (holds("pdfxid:") || holds("GTS_PDFXVersion")) return PDFArchival::printProduction;
    if (holds("pdfaid:part") || holds("pdfaid:conformance")) {
        // all_of holds for an empty list, so a PDF/A identification without output intents is
        // still pdfA, while a single foreign intent among several makes the document
        // printProduction.
        const bool archivalIntents = std::all_of(outputIntentSubtypes.begin(), outputIntentSubtypes.end(),
                                                 [](const std::string& subtype) { return subtype == pdfAIntent; });
        return archivalIntents ? PDFArchival::pdfA : PDFArchival::printProduction;
    }
    return PDFArchival::none;
}

bool allowsObjectStreams(const std::optional<std::string>& xmp) {
    if (!xmp) return false;
    const std::string_view text(*xmp);
    // Just the first occurrence is read: when it is malformed the answer is false, even if a
    // readable one follows.
    const std::string_view key = "pdfaid:part";
    size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    at += key.size();
    const auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    };
    skipSpace();
    if (at < text.size() && text[at] == '=') {
        ++at;
        skipSpace();
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
        ++at;
    } else if (at < text.size() && text[at] == '>') {
        ++at;
    } else {
        return false;
    }
    skipSpace();
    int part = 0;
    bool digits = false;
    // Stopping once part reaches 100 keeps a long run of digits from overflowing: "1234" is read
    // as 123, which still passes the test for 2 or more.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && part < 100; ++at, digits = true)
        part = part * 10 + (text[at] - '0');
    return digits && part >= 2;
}

}  // namespace zendry::pdfarchival
