#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// What a document claims to be, from its XMP packet and its output intents.
enum class PDFArchival { none, pdfA, printProduction };

namespace pdfarchival {

// The one output-intent subtype that goes with the PDF/A class.
inline constexpr std::string_view pdfAIntent = "/GTS_PDFA1";

// PDF/X identification wins; a PDF/A identification is PDF/A only when every output intent is
// /GTS_PDFA1; output intents without an identification count for nothing. Case-sensitive.
PDFArchival classify(const std::optional<std::string>& xmp, const std::vector<std::string>& outputIntentSubtypes);

// Whether a PDF/A document may be written with object streams, by the part its packet names
// (pdfaid:part="2" or <pdfaid:part>2</pdfaid:part>): PDF/A-1 rests on PDF 1.4, which has none, so a
// copy may neither add them nor raise the version; parts 2 and later allow them. A part that cannot be
// read counts as part 1.
bool allowsObjectStreams(const std::optional<std::string>& xmp);

}  // namespace pdfarchival
}  // namespace zendry
