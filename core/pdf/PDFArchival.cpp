#include "core/pdf/PDFArchival.hpp"

#include <algorithm>

namespace zendry::pdfarchival {

PDFArchival classify(const std::optional<std::string>& xmp, const std::vector<std::string>& outputIntentSubtypes) {
    const std::string_view text = xmp ? std::string_view(*xmp) : std::string_view();
    const auto holds = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
    if (holds("pdfxid:") || holds("GTS_PDFXVersion")) return PDFArchival::printProduction;
    if (holds("pdfaid:part") || holds("pdfaid:conformance")) {
        const bool archivalIntents = std::all_of(outputIntentSubtypes.begin(), outputIntentSubtypes.end(),
                                                 [](const std::string& subtype) { return subtype == pdfAIntent; });
        return archivalIntents ? PDFArchival::pdfA : PDFArchival::printProduction;
    }
    return PDFArchival::none;
}

}  // namespace zendry::pdfarchival
