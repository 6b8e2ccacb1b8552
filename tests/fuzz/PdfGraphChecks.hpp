#pragma once

// What every export text given to the PDF object graph must satisfy: it loads or is refused with a
// ZendryError, it proves equal to itself unless a limit or a missing part stops the walk, and proofs
// against a changed copy answer. The fuzz target and the test over the kept inputs share these checks.

#include "core/jobs/ZendryError.hpp"
#include "core/pdf/PDFSemanticGraph.hpp"
#include "core/pdf/PDFUpdate.hpp"

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace zendry::fuzz
