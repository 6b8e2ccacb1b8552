#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zendry::platform {

// The page facts of a PDF that poppler-glib does not give: the five page boxes with their
// inheritance, /Rotate, encryption and each annotation's type, link and rectangle. Read with libqpdf.

// A rectangle in points: its lower-left corner and its size.
struct PdfBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PdfBox&) const = default;
};

struct PdfAnnotationFacts {
    std::optional<std::string> subtype;  // the /Subtype without its slash ("Link", "Widget")
    std::optional<std::string> uri;      // the URI of a /URI action
    PdfBox rect;
    bool operator==(const PdfAnnotationFacts&) const = default;
};

struct PdfPageFacts {
    // Media, crop, bleed, trim and art box, in that order; the crop box defaults to the media box and
    // the other three to the crop box.
    std::array<PdfBox, 5> boxes;
    int rotation = 0;  // /Rotate, inherited, as written
    std::vector<PdfAnnotationFacts> annotations;
    bool operator==(const PdfPageFacts&) const = default;
};

class PdfStructure {
public:
    // ZendryError when the file cannot be opened as a PDF (a password it needs included).
    static PdfStructure open(const std::filesystem::path& file);

    bool encrypted() const;
    int pageCount() const;
    // Nothing for an index outside the document or a page whose facts cannot be read.
    std::optional<PdfPageFacts> page(int index) const;

private:
    struct State;
    explicit PdfStructure(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

}  // namespace zendry::platform
