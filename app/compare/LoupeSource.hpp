#pragma once

#include <QImage>

#include <filesystem>
#include <optional>
#include <variant>

#include "core/presentation/Loupe.hpp"

namespace zendry {

namespace loupesource {
// An image file: crops are decoded from it; rawSize is the stored pixel size, orientation 1...8.
struct File {
    std::filesystem::path path;
    SizeD rawSize;
    int orientation = 1;
};
// A picture already in memory: crops are cut out of it.
struct Rendered {
    QImage image;
};
// A PDF page treated as a picture of `size` pixels: crops are rendered on demand.
struct PdfPage {
    std::filesystem::path path;
    int index = 0;
    SizeD size;
};
}  // namespace loupesource

// Where full-resolution 1:1 crops of one side of a comparison come from.
struct LoupeSource {
    using File = loupesource::File;
    using Rendered = loupesource::Rendered;
    using PdfPage = loupesource::PdfPage;
    std::variant<File, Rendered, PdfPage> value;

    // The file case for an image file whose header gives its pixel size; an orientation outside 1...8
    // or none counts as 1. None for a file that is no readable image.
    static std::optional<LoupeSource> probe(const std::filesystem::path& path);
    // The upright pixel size.
    SizeD orientedSize() const;
    // The rectangle, in this source's upright pixel coordinates, at full resolution. Decodes: call it
    // on the renderer's thread.
    std::optional<QImage> crop(const RectD& rect) const;
};

}  // namespace zendry
