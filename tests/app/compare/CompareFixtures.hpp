#pragma once
// Real files for the comparison tests: JPEGs and PNGs from the image layer's test writers, PDFs
// drawn with cairo and turned with the installed qpdf.

#include <cairo-pdf.h>
#include <cairo.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image/TestImageWriters.hpp"

namespace zendry::comparetest {

using testimages::TempDir;

struct PageSpec {
    double width = 612;
    double height = 792;
};

// A PDF whose pages each carry a black square over the top-left quarter, so position shows.
inline void writePdf(const std::filesystem::path& path, const std::vector<PageSpec>& pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), pages.front().width, pages.front().height);
    cairo_t* cr = cairo_create(surface);
    for (const PageSpec& p : pages) {
        cairo_pdf_surface_set_size(surface, p.width, p.height);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, p.width / 2, p.height / 2);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

inline std::string qpdfProgram() {
    const std::filesystem::path staged = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "qpdf";
    if (std::filesystem::exists(staged)) return staged.string();
    return "qpdf";
}

// The file turned by a quarter clockwise through qpdf's own page rotation.
inline bool rotatePdf(const std::filesystem::path& in, const std::filesystem::path& out, const char* angle = "+90") {
    const std::string command =
        "'" + qpdfProgram() + "' --rotate=" + angle + " '" + in.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline void writeJpeg(const std::filesystem::path& path, int w, int h, int comps, testimages::JpegOptions o = {}) {
    testimages::writeFile(path, testimages::jpegBytes(w, h, comps, testimages::pattern(w, h, comps), o));
}

// The 8-bit RGBA pixel at (x, y), straight alpha.
inline QRgb pixelAt(const QImage& image, int x, int y) { return image.pixel(x, y); }

}  // namespace zendry::comparetest
