/*
 * Cuts a rectangle, given in upright pixels, out of an image file, a picture in memory or a PDF
 * page. For a file, probe() keeps only path, stored size and orientation; crop() opens it again
 * each time, so no pixels are held in between.
 */
#include "app/compare/LoupeSource.hpp"

#include <cmath>

#include "app/compare/PreviewRenderer.hpp"
#include "platform/image/CropDecoder.hpp"
#include "platform/image/ImageSource.hpp"

namespace zendry {

std::optional<LoupeSource> LoupeSource::probe(const std::filesystem::path& path) {
    std::optional<platform::ImageSource> source = platform::ImageSource::open(path);
    if (!source || source->imageCount() < 1) return std::nullopt;
    const platform::ImageProperties& p = source->properties();
    // Without both dimensions no rectangle could be mapped, so such a file gives no source.
    if (!p.pixelWidth || !p.pixelHeight) return std::nullopt;
    return LoupeSource{File{path, {double(*p.pixelWidth), double(*p.pixelHeight)}, platform::uprightOrientation(p.orientation)}};
}

SizeD LoupeSource::orientedSize() const {
    if (const auto* f = std::get_if<File>(&value)) return Loupe::orientedSize(f->rawSize, f->orientation);
    if (const auto* r = std::get_if<Rendered>(&value)) return {double(r->image.width()), double(r->image.height())};
    return std::get<PdfPage>(value).size;
}

std::optional<QImage> LoupeSource::crop(const RectD& rect) const {
    if (const auto* f = std::get_if<File>(&value)) {
        // The rectangle is turned back into stored pixels before decoding; the cut piece is turned
        // upright afterwards, so the whole picture need not be turned.
        const RectD raw = Loupe::rawRect(rect, f->orientation, f->rawSize).integral();
        if (raw.isEmpty()) return std::nullopt;
        std::optional<platform::ImageSource> source = platform::ImageSource::open(f->path);
        if (!source) return std::nullopt;
        std::optional<QImage> redrawn;
        {
            // The stored pixels go as soon as they are redrawn, before the turn takes its own copy.
            std::optional<platform::Bitmap> cut = platform::decodeCrop(
                *source, {int(raw.x), int(raw.y), int(raw.width), int(raw.height)});
            if (!cut) return std::nullopt;
            redrawn = PreviewRenderer::rgba8(*cut);
        }
        if (!redrawn) return std::nullopt;
        // Orientation 1 is upright already, which saves a copy.
        if (f->orientation == 1) return redrawn;
        return PreviewRenderer::oriented(*redrawn, f->orientation);
    }
    if (const auto* r = std::get_if<Rendered>(&value)) {
        // QImage::copy() fills whatever lies outside the image, so the rectangle is cut to it
        // first: x 700 with width 200 in an image 800 wide gives 100 columns.
        const RectD inside = rect.integral().intersection({0, 0, double(r->image.width()), double(r->image.height())});
        if (inside.isEmpty()) return std::nullopt;
        return r->image.copy(int(inside.x), int(inside.y), int(inside.width), int(inside.height));
    }
    const PdfPage& page = std::get<PdfPage>(value);
    return PreviewRenderer::renderPdfPage(page.path, page.index, rect, page.size);
}

}  // namespace zendry
