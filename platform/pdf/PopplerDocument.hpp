#pragma once
// PDF documents and pages through poppler-glib, drawn with cairo. Poppler objects are not shared
// between threads: a document and the pages taken from it stay on the thread that opened it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// poppler-glib's own types, kept out of this header so that callers need not see glib.
struct _PopplerDocument;
struct _PopplerPage;

namespace zendry::platform {

// A page's size in points, its /Rotate already applied (sides exchanged for 90 and 270).
struct PageSize {
    double width = 0;
    double height = 0;
    bool operator==(const PageSize&) const = default;
};

// A part of a rendered page: opaque pixels as native 32-bit words 0xffRRGGBB, rows top to bottom.
struct PageRaster {
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> pixels;
};

// One page of an open document. It owns its reference (which keeps the document alive).
class PopplerPage {
public:
    explicit PopplerPage(_PopplerPage* adopted);

    PageSize size() const;
    // The pixel rectangle (x, y, width, height) of the page imagined at fullWidth × fullHeight pixels,
    // measured from its top-left corner, drawn on white. None for an empty rectangle or page, or
    // when the raster cannot be made.
    std::optional<PageRaster> render(int x, int y, int width, int height, double fullWidth, double fullHeight) const;

private:
    struct Unref {
        void operator()(_PopplerPage* page) const;
    };
    std::unique_ptr<_PopplerPage, Unref> page_;
};

// One PDF document opened through poppler-glib. It owns its reference and drops it when it goes.
class PopplerDocument {
public:
    // None when the file cannot be read, is not a PDF, is damaged past repair or needs a password.
    static std::optional<PopplerDocument> open(const std::filesystem::path& file);

    // Takes over a reference the caller already holds (null is allowed and gives an empty handle).
    explicit PopplerDocument(_PopplerDocument* adopted);

    int pageCount() const;
    // None for an index outside the document.
    std::optional<PopplerPage> page(int index) const;
    _PopplerDocument* get() const { return document_.get(); }

private:
    struct Unref {
        void operator()(_PopplerDocument* document) const;
    };
    std::unique_ptr<_PopplerDocument, Unref> document_;
};

}  // namespace zendry::platform
