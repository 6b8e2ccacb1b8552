/*
 * Generates the benchmark inputs from arithmetic alone and times work on them. The noise starts
 * from a fixed seed and the curves depend only on their index, so repeated runs draw the same
 * content, and two JPEGs written at different qualities start from identical pixels. The JPEG
 * writer holds one row at a time and hands it straight to the encoder, while the PDF writer draws
 * through cairo, which completes the file when its surface is finished. The timing helper knows
 * nothing of either and just repeats the closure it is given.
 */
#pragma once
// The large files the comparison benchmarks open: a 48 MP photograph-like JPEG and dense PDF pages.

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace zendry::comparebench {

constexpr int kWidth = 8000, kHeight = 6000;  // 48 MP

// A photograph-like picture: smooth gradients under fine noise, so the coder has real detail to keep.
inline void writeJpeg(const std::filesystem::path& path, int quality) {
    FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_compress, which already reports
    // failures through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first; the quality comes after because
    // the defaults would overwrite its tables.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits give 0 to 31, so the noise runs from -16 to 15.
            const int noise = int(seed >> 27) - 16;
            const double wave = 40 * std::sin(x * 0.01) * std::cos(y * 0.013);
            row[x * 3 + 0] = uint8_t(std::clamp(int(x * 255 / kWidth + wave) + noise, 0, 255));
            row[x * 3 + 1] = uint8_t(std::clamp(int(y * 255 / kHeight - wave) + noise, 0, 255));
            row[x * 3 + 2] = uint8_t(std::clamp(int(((x ^ y) & 255) * 0.4 + 90) + noise, 0, 255));
        }
        JSAMPROW r = row.data();
        // This call advances next_scanline, which ends the loop.
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
}

// Pages dense with text and curves, as a report or a map would be; `curves` sets how heavy each is.
inline void writePdf(const std::filesystem::path& path, int pages = 1, int curves = 1500) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 5.5);
    for (int p = 0; p < pages; ++p) {
        // The previous page's curves left a translucent colour behind, so black is set again for
        // the text.
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int line = 0; line < 130; ++line) {
            cairo_move_to(cr, 20, 20 + line * 5.8);
            cairo_show_text(cr, "The quick brown fox jumps over the lazy dog 0123456789 sphinx of black quartz judge my vow");
        }
        cairo_set_line_width(cr, 0.4);
        for (int i = 0; i < curves; ++i) {
            // Each page starts 17 curves further on, so pages differ: curve 0 of page 1 is curve
            // 17 of page 0.
            const int k = i + p * 17;
            cairo_set_source_rgba(cr, (k % 7) / 7.0, (k % 5) / 5.0, (k % 3) / 3.0, 0.6);
            cairo_move_to(cr, 306 + 250 * std::sin(k * 0.7), 396 + 350 * std::cos(k * 1.3));
            cairo_curve_to(cr, 100 + k % 400, 200 + k % 300, 500 - k % 350, 700 - k % 500, 306 + 200 * std::cos(k * 0.9),
                           396 + 300 * std::sin(k * 1.1));
            cairo_stroke(cr);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
}

// The shortest of `runs` timings of `f`, in seconds.
inline double bestOf(int runs, const std::function<void()>& f) {
    // A start value above any real timing; it is returned unchanged when runs is zero.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace zendry::comparebench
