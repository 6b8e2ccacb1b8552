/*
 * Turns pages of an open poppler document into plain text or into pixel buffers without row
 * padding. Each function that works on one page fetches it through `pageAt`, which gives null for
 * a bad index, and lets go of it before returning. Both drawing functions take the same path: a
 * white cairo surface, a transform on its context, poppler's rendering, then a copy of the rows.
 * The transform has to be set before rendering, and the copy reads the context's status last.
 */
#include "platform/pdf/PdfPageDrawing.hpp"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zendry::platform {

namespace {

// Drops the reference that `poppler_document_get_page` hands to its caller.
struct PageRef {
    void operator()(::PopplerPage* page) const {
        if (page) g_object_unref(page);
    }
};
using Page = std::unique_ptr<::PopplerPage, PageRef>;

Page pageAt(const PopplerDocument& document, int index) {
    if (!document.get() || index < 0 || index >= poppler_document_get_n_pages(document.get())) return nullptr;
    return Page(poppler_document_get_page(document.get(), index));
}

struct Surface {
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
    // Also runs after `whiteSurface` has given up half way, when the context is still null. Both
    // handles are released here, so a Surface is passed by reference, not copied.
    ~Surface() {
        if (context) cairo_destroy(context);
        if (surface) cairo_surface_destroy(surface);
    }
};

// A white ARGB32 surface; false when it cannot be made.
bool whiteSurface(Surface& s, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports a failed creation through the surface's status, not a null pointer, and even
    // the error surface is left for the destructor.
    if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) return false;
    s.context = cairo_create(s.surface);
    cairo_set_source_rgb(s.context, 1, 1, 1);
    cairo_paint(s.context);
    return cairo_status(s.context) == CAIRO_STATUS_SUCCESS;
}

// The surface's rows without padding, as cairo stores them.
std::optional<std::vector<uint8_t>> packed(Surface& s, int width, int height) {
    // Cairo errors stick to the context, so this one check covers the translation, scaling and
    // rendering before it.
    if (cairo_status(s.context) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_surface_flush(s.surface);
    const unsigned char* data = cairo_image_surface_get_data(s.surface);
    const int stride = cairo_image_surface_get_stride(s.surface);
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> out(row * static_cast<size_t>(height));
    // Cairo picks the stride, so source and target offsets are worked out separately: at width 100
    // a packed row is 400 bytes and row 3 starts at byte 1200.
    for (int y = 0; y < height; ++y) std::memcpy(out.data() + row * static_cast<size_t>(y), data + static_cast<size_t>(stride) * y, row);
    return out;
}

}  // namespace

std::optional<std::string> pageText(const PopplerDocument& document, int index) {
    const Page page = pageAt(document, index);
    if (!page) return std::nullopt;
    gchar* text = poppler_page_get_text(page.get());
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
}

std::optional<std::string> documentText(const PopplerDocument& document) {
    const int pages = document.get() ? poppler_document_get_n_pages(document.get()) : 0;
    if (pages < 1) return std::nullopt;
    std::string out;
    for (int i = 0; i < pages; ++i) {
        if (i > 0) out += '\n';
        // A page without text still keeps its place: pages "a", nothing and "c" give "a", two line
        // feeds, "c".
        out += pageText(document, i).value_or("");
    }
    return out;
}

std::optional<std::vector<uint8_t>> drawFitted(const PopplerDocument& document, int index, int width, int height) {
    const Page page = pageAt(document, index);
    if (!page) return std::nullopt;
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    Surface s;
    // The negated comparisons turn away NaN as well as zero and negative sizes, before the
    // divisions below.
    if (!(w > 0) || !(h > 0) || !whiteSurface(s, width, height)) return std::nullopt;
    // The smaller ratio makes both sides fit: a 600 x 800 page in 300 x 300 pixels gets 0.375, is
    // drawn 225 x 300, and starts 37.5 pixels from the left.
    const double scale = std::min(width / w, height / h);
    cairo_translate(s.context, (width - w * scale) / 2, (height - h * scale) / 2);
    cairo_scale(s.context, scale, scale);
    poppler_page_render(page.get(), s.context);
    return packed(s, width, height);
}

std::optional<std::vector<uint8_t>> drawBand(const PopplerDocument& document, int index, double scale, int width,
                                             int top, int rows) {
    const Page page = pageAt(document, index);
    Surface s;
    if (!page || !(scale > 0) || !whiteSurface(s, width, rows)) return std::nullopt;
    // Set before the scale, so `top` counts pixels, not points: with top 200 and 100 rows, pixel
    // rows 200 to 299 of the scaled page land on rows 0 to 99.
    cairo_translate(s.context, 0, -top);
    cairo_scale(s.context, scale, scale);
    poppler_page_render(page.get(), s.context);
    auto bytes = packed(s, width, rows);
    if (!bytes) return std::nullopt;
    // Native ARGB words to R, G, B, A bytes.
    for (size_t i = 0; i + 3 < bytes->size(); i += 4) {
        uint32_t word;
        // The whole word is copied out before its bytes are overwritten. The shifts work in either
        // byte order: 0xFF112233 becomes 11 22 33 FF.
        std::memcpy(&word, bytes->data() + i, 4);
        (*bytes)[i] = static_cast<uint8_t>(word >> 16);
        (*bytes)[i + 1] = static_cast<uint8_t>(word >> 8);
        (*bytes)[i + 2] = static_cast<uint8_t>(word);
        (*bytes)[i + 3] = static_cast<uint8_t>(word >> 24);
    }
    return bytes;
}

}  // namespace zendry::platform
