/*
 * Opens a PDF through poppler-glib and draws chosen rectangles of its pages into opaque 32-bit
 * pixel rows. Opening turns the path into a URI and wraps the document poppler returns; a page is
 * fetched from that document and then measured and rendered by itself. Document and page each own
 * one GLib reference, dropped by their deleters. Failures come back as empty results, with the
 * GLib error freed and its message not passed on.
 */
#include "platform/pdf/PopplerDocument.hpp"

#include <cairo.h>
#include <poppler.h>

#include <cstring>

namespace zendry::platform {

void PopplerDocument::Unref::operator()(_PopplerDocument* document) const {
    if (document != nullptr) g_object_unref(document);
}

// Takes over the caller's reference without adding one, so the caller must not release it.
PopplerDocument::PopplerDocument(_PopplerDocument* adopted) : document_(adopted) {}

std::optional<PopplerDocument> PopplerDocument::open(const std::filesystem::path& file) {
    std::error_code ec;
    // `g_filename_to_uri` accepts only absolute paths.
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return std::nullopt;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ::PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    // Freed before the result is looked at, so success and failure both release it.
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

std::optional<PopplerPage> PopplerDocument::page(int index) const {
    // Keeps poppler from being asked for a page outside 0 to `pageCount` - 1.
    if (!document_ || index < 0 || index >= pageCount()) return std::nullopt;
    ::PopplerPage* p = poppler_document_get_page(document_.get(), index);
    if (p == nullptr) return std::nullopt;
    return PopplerPage(p);
}

void PopplerPage::Unref::operator()(_PopplerPage* page) const {
    if (page != nullptr) g_object_unref(page);
}

PopplerPage::PopplerPage(_PopplerPage* adopted) : page_(adopted) {}

PageSize PopplerPage::size() const {
    // Poppler gives the crop box with the page's rotation applied: no second exchange here.
    double w = 0, h = 0;
    // Without a page the size stays 0 x 0, which `render` turns away.
    if (page_) poppler_page_get_size(page_.get(), &w, &h);
    return {w, h};
}

std::optional<PageRaster> PopplerPage::render(int x, int y, int width, int height, double fullWidth,
                                              double fullHeight) const {
    const PageSize points = size();
    // Written as negated comparisons so that NaN fails too. The page size must be positive because
    // the scale divides by it.
    if (!page_ || !(points.width > 0) || !(points.height > 0) || width <= 0 || height <= 0 || !(fullWidth > 0) ||
        !(fullHeight > 0))
        return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // An error surface is still an object to be released.
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Cairo's origin is the top-left corner, as the rectangle's.
    cairo_translate(cr, -x, -y);
    // Coming after the translation, this leaves x and y in pixels of the full-size page. A 600 x
    // 800 page at 1200 x 1600 is scaled by 2, and x 300 with width 200 shows pixel columns 300 to
    // 499, points 150 to 250. Each axis has its own factor, so the full size decides the aspect.
    cairo_scale(cr, fullWidth / points.width, fullHeight / points.height);
    poppler_page_render(page_.get(), cr);
    // Read before the context is destroyed; it holds any error since its creation.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixels are read directly.
    cairo_surface_flush(surface);
    std::optional<PageRaster> out;
    if (drawn) {
        PageRaster r;
        r.width = width;
        r.height = height;
        r.bytesPerRow = static_cast<size_t>(width) * 4;
        r.pixels.resize(r.bytesPerRow * static_cast<size_t>(height));
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int row = 0; row < height; ++row) {
            auto* dst = reinterpret_cast<uint32_t*>(r.pixels.data() + r.bytesPerRow * static_cast<size_t>(row));
            // Copied row by row because cairo's stride may be wider than the packed row. The data
            // belongs to the surface, which therefore has to live until the loop is done.
            std::memcpy(dst, data + static_cast<size_t>(stride) * row, r.bytesPerRow);
            // RGB24 leaves the top byte undefined; the raster promises opaque words.
            for (int i = 0; i < width; ++i) dst[i] |= 0xff000000u;
        }
        out = std::move(r);
    }
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace zendry::platform
