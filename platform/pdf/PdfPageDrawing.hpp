#pragma once
// Text and drawing of the pages of a document opened through poppler-glib, for the proofs and previews
// of PDF copies. Like the document, none of this may be shared between threads.

#include "platform/pdf/PopplerDocument.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendry::platform {

// The text of one page; nothing when the page cannot be had or has no text layer.
std::optional<std::string> pageText(const PopplerDocument& document, int index);
// The text of every page, one after the other with a line feed between; nothing without any page.
std::optional<std::string> documentText(const PopplerDocument& document);

// The page (its crop box, /Rotate applied) fitted inside width x height pixels, aspect kept and
// centred, over opaque white: cairo ARGB32 words in native order, rows top to bottom, no padding.
// Nothing when the page or the bitmap cannot be had.
std::optional<std::vector<uint8_t>> drawFitted(const PopplerDocument& document, int index, int width, int height);

// Rows top to top + rows - 1 of the page drawn at `scale` pixels a point, width pixels wide, over
// opaque white, as RGBA bytes. Nothing when the page or the bitmap cannot be had.
std::optional<std::vector<uint8_t>> drawBand(const PopplerDocument& document, int index, double scale, int width,
                                             int top, int rows);

}  // namespace zendry::platform
