#pragma once

#include "core/pdf/PDFImagePlacements.hpp"
#include "core/pdf/PDFObjectTable.hpp"
#include "platform/pdf/PdfStreamData.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zendry::pdfcontentcheck {

// What a renderer may be handed: forms drawn as often as the image placements' walk allows, and at most
// 64,000,000 bytes of content to tokenize, the most the ladder reads of one stream (poppler lexes some
// 15 MB a second, and the proofs draw every page several times).
inline constexpr pdfimageplacements::WalkBudget rendererBudget{100'000, 64'000'000, 1'000'000};

// Reads the data of the stream of a reference ("12 0 R") decoded, at most `limit` bytes.
using StreamReader = std::function<platform::PdfStreamRead(const std::string& reference, int64_t limit)>;

// The streams a renderer interprets as drawing operators: the pages' contents and every form, tiling
// pattern and Type 3 glyph the table holds.
std::set<std::string> contentStreams(const PDFObjectTable& objects, const std::vector<std::string>& pages);

// Whether drawing the pages and reading their text stays within the walk budget, so that no renderer
// is handed more than that: every content stream decoded by `read` within what the budget may still
// tokenize (none undecodable), then the pages walked with their forms (none drawn past the budget, or
// nested past the walk's depth). Never throws for what the file holds.
bool fits(const PDFObjectTable& objects, const std::vector<std::string>& pages, const StreamReader& read,
          pdfimageplacements::WalkBudget budget = rendererBudget);

// The same with the streams read from the file in process (qpdf's own view of it); false when the file
// cannot be opened.
bool fileFits(const std::filesystem::path& file, const PDFObjectTable& objects, const std::vector<std::string>& pages,
              pdfimageplacements::WalkBudget budget = rendererBudget);

// The same with the object table and the pages read in process too, for a reader that has no export of
// the file: what a renderer of an untrusted file (a thumbnail) asks first.
bool documentFits(const std::filesystem::path& file, pdfimageplacements::WalkBudget budget = rendererBudget);

}  // namespace zendry::pdfcontentcheck
