#pragma once

// What the PDF readers of hostile input must satisfy. The fuzz targets and the test over the kept
// inputs share these checks.

#include "base/ZendryError.hpp"
#include "core/pdf/PDFSemanticGraph.hpp"
#include "core/pdf/PDFActions.hpp"
#include "core/pdf/PDFArchival.hpp"
#include "core/pdf/PDFContentCheck.hpp"
#include "core/pdf/PDFImageCandidates.hpp"
#include "core/pdf/PDFJPEGHeader.hpp"
#include "core/pdf/PDFPagePixels.hpp"
#include "core/pdf/PDFStreamWrappers.hpp"
#include "core/pdf/PDFUpdate.hpp"
#include "platform/pdf/PdfPageDrawing.hpp"
#include "platform/pdf/PdfStructure.hpp"
#include "platform/pdf/PopplerDocument.hpp"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendry::fuzz {

// A work folder holding streams/ with the data files p-1 to p-4 (p-4 empty), a subfolder and a link,
// so that export texts can name good and bad data files.
inline void prepareGraphFolder(const std::filesystem::path& work) {
    namespace fs = std::filesystem;
    const fs::path streams = work / "streams";
    fs::create_directories(streams / "sub");
    for (int i = 1; i <= 4; ++i) std::ofstream(streams / ("p-" + std::to_string(i)), std::ios::binary) << std::string(static_cast<size_t>(4 - i) * 7, 'd');
    std::ofstream(streams / "sub" / "p-5") << "x";
    std::error_code ignored;
    fs::create_symlink(streams / "p-1", streams / "p-link", ignored);
}

inline bool acceptableSelfAnswer(const std::string& answer) {
    const auto endsWith = [&](const std::string& tail) {
        return answer.size() >= tail.size() && answer.compare(answer.size() - tail.size(), tail.size(), tail) == 0;
    };
    return answer == "no trailer" || endsWith(": too many nodes or too deep") || endsWith(" is missing");
}

// A copy with one entry changed: its value wrapped in an array, or the entry removed.
inline PDFSemanticGraph changedCopy(const PDFSemanticGraph& graph, size_t seed) {
    PDFSemanticGraph copy = graph;
    if (!copy.objects.is_object() || copy.objects.empty()) return copy;
    auto it = copy.objects.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(seed % copy.objects.size()));
    if (it->is_object() && it->contains("value"))
        (*it)["value"] = nlohmann::json::array({(*it)["value"]});
    else
        copy.objects.erase(it);
    return copy;
}

// An export text loads as a graph or is refused with a ZendryError; it proves equal to itself unless a
// limit or a missing part stops the walk; proofs against a changed copy answer.
// The export text with every "@/" turned into the path of the work folder's streams/.
inline bool proveExport(std::string text, const std::filesystem::path& work) {
    const std::string streams = (work / "streams").string() + "/";
    for (size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at + streams.size()))
        text.replace(at, 2, streams);
    const auto file = work / "export.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    PDFSemanticGraph graph;
    try {
        graph = PDFSemanticGraph::load(file, work / "streams", "p-");
    } catch (const ZendryError&) {
        return true;
    }
    if (const auto self = graph.mismatch(graph); self && !acceptableSelfAnswer(*self)) return false;

    const PDFSemanticGraph copy = changedCopy(graph, text.size());
    PDFSemanticGraph::Replacements declared;
    for (const auto& [key, entry] : copy.objects.items())
        if (key.starts_with("obj:") && entry.is_object() && entry.contains("stream"))
            declared[key.substr(4)] = {entry["stream"].value("sha256", ""), 1, 1};
    (void)graph.mismatch(copy);
    (void)graph.mismatch(copy, declared);
    (void)copy.mismatch(graph, declared);
    (void)pdfupdate::document(copy.objects);
    return true;
}

// The bytes as an export text or a bare object table, given to every analysis of the table. False when
// an answer breaks what the analyses promise.
inline bool analyseTable(std::string_view text) {
    std::optional<nlohmann::json> document;
    try {
        document = pdfobjects::parseExport(text);
    } catch (const nlohmann::json::exception&) {
        return true;
    }
    if (!document) return true;
    const nlohmann::json* table = &*document;
    if (const auto* parts = pdfobjects::member(*document, "qpdf"); parts && parts->is_array() && parts->size() == 2)
        table = &(*parts)[1];

    const auto scan = pdfimagecandidates::scan(*table, 1, 40'000'000);
    for (const auto& candidate : scan.candidates) {
        if (candidate.width < 1 || candidate.height < 1 || (candidate.components != 1 && candidate.components != 3))
            return false;
        const auto replaced = candidate.replacementDictionary(candidate.width / 2, candidate.height / 2);
        if (!pdfobjects::text(replaced, "/Filter")) return false;
    }
    for (const auto& [label, tally] : scan.skipped)
        if (tally.count < 1) return false;

    const auto actions = pdfactions::collectActionTypes(*table);
    const auto refusal = pdfactions::refusal(*table);
    if (!actions.opening.empty() && !refusal &&
        std::any_of(actions.opening.begin(), actions.opening.end(), [](const std::string& t) { return t != "/GoTo"; }))
        return false;

    std::vector<std::string> pages;
    std::vector<std::string> intents;
    if (table->is_object()) {
        for (const auto& [key, entry] : table->items()) {
            if (!key.starts_with("obj:")) continue;
            const auto* dict = pdfobjects::dictionary(entry);
            const auto* type = dict ? pdfobjects::text(*dict, "/Type") : nullptr;
            if (type && *type == "/Page") pages.push_back(key.substr(4));
            if (const auto* subtype = dict ? pdfobjects::text(*dict, "/S") : nullptr) intents.push_back(*subtype);
        }
    }
    for (const int64_t total : pdfpagepixels::perPage(*table, pages))
        if (total < 0) return false;
    (void)pdfarchival::classify(std::string(text), intents);
    (void)pdfarchival::allowsObjectStreams(std::string(text));
    return true;
}

// The bytes through both ASCII decoders, alone and chained, and the JPEG header reader. False when a
// header breaks what the reader promises.
inline bool decodeStreamBytes(std::span<const uint8_t> bytes) {
    for (const auto& filters : {std::vector<std::string>{"/A85"}, std::vector<std::string>{"/AHx"},
                                std::vector<std::string>{"/AHx", "/A85"}, std::vector<std::string>{"/A85", "/FlateDecode"}}) {
        const auto decoded = pdfstreamwrappers::decode(bytes, filters);
        if (decoded && decoded->size() > bytes.size()) {
            // ASCIIHex halves; ASCII85 gives at most four bytes a digit, and four for each "z".
            if (filters.front() == "/AHx" && filters.size() == 1) return false;
        }
    }
    if (const auto header = PDFJPEGHeader::parse(bytes)) {
        if (header->components < 1) return false;
        if (header->sampling && header->components != 3) return false;
    }
    return true;
}

// The bytes opened as a PDF for the proofs: page facts, annotations, the content check, then text and a
// 64 x 64 drawing of the first pages when it passes. Any answer will do; what must not happen is a
// crash or a hang.
inline void openDocument(const std::filesystem::path& file) {
    const auto document = platform::PopplerDocument::open(file);
    std::optional<platform::PdfStructure> structure;
    try {
        structure = platform::PdfStructure::open(file);
    } catch (const ZendryError&) {
    }
    if (structure) {
        (void)structure->encrypted();
        for (int i = 0; i < std::min(structure->pageCount(), 4); ++i) (void)structure->page(i);
    }
    if (!document || !pdfcontentcheck::documentFits(file)) return;
    for (int i = 0; i < std::min(document->pageCount(), 2); ++i) {
        (void)platform::pageText(*document, i);
        (void)platform::drawFitted(*document, i, 64, 64);
    }
}

}  // namespace zendry::fuzz
