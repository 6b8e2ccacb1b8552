#include "platform/pdf/PopplerDocument.hpp"

#include <poppler.h>

namespace zendry::platform {

void PopplerDocument::Unref::operator()(_PopplerDocument* document) const {
    if (document != nullptr) g_object_unref(document);
}

PopplerDocument::PopplerDocument(_PopplerDocument* adopted) : document_(adopted) {}

std::optional<PopplerDocument> PopplerDocument::open(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return std::nullopt;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ::PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (document == nullptr) {
        // Encrypted, damaged or not a PDF at all: all the same to callers.
        g_clear_error(&error);
        return std::nullopt;
    }
    return PopplerDocument(document);
}

int PopplerDocument::pageCount() const {
    if (!document_) return 0;
    return poppler_document_get_n_pages(document_.get());
}

}  // namespace zendry::platform
