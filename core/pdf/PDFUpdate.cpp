/*
 * Builds the JSON pieces of an update and serialises them. Callers collect the results of
 * valueEntry and streamEntry in one object under their entry keys, then pass it to document, which
 * puts it after the header. The json library keeps object keys sorted, so equal input gives equal
 * text.
 */
#include "core/pdf/PDFUpdate.hpp"

namespace zendry::pdfupdate {

nlohmann::json valueEntry(nlohmann::json value) {
    nlohmann::json entry = nlohmann::json::object();
    entry["value"] = std::move(value);
    return entry;
}

nlohmann::json streamEntry(nlohmann::json dictionary, const std::filesystem::path& datafile) {
    nlohmann::json stream = nlohmann::json::object();
    stream["dict"] = std::move(dictionary);
    stream["datafile"] = datafile.string();
    nlohmann::json entry = nlohmann::json::object();
    entry["stream"] = std::move(stream);
    return entry;
}

std::optional<std::string> document(const nlohmann::json& replacements) {
    nlohmann::json header = nlohmann::json::object();
    header["jsonversion"] = 2;
    nlohmann::json parts = nlohmann::json::array();
    parts.push_back(std::move(header));
    parts.push_back(replacements);
    nlohmann::json top = nlohmann::json::object();
    top["qpdf"] = std::move(parts);
    try {
        // The strict handler throws on invalid UTF-8 instead of substituting characters, and the
        // catch below turns that into an empty result.
        return top.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace zendry::pdfupdate
