/*
 * Decodes a rectangle of an image. decodeCrop checks the declared size, clips the rectangle to it
 * and passes JPEG and PNG bytes to their own croppers; other types are decoded whole and trimmed
 * by cutOut.
 */
#include "platform/image/CropDecoder.hpp"

#include <algorithm>
#include <cstring>

#include "platform/image/CropDetail.hpp"

namespace zendry::platform {

// The rectangle must lie inside the image, as decodeCrop ensures by clipping; rows are copied
// without checks.
Bitmap detail::cutOut(const Bitmap& whole, PixelRect r) {
    Bitmap out = Bitmap::make(r.width, r.height, whole.components, whole.bitsPerComponent, whole.alpha, whole.colour,
                              whole.isFloat);
    const size_t bpp = static_cast<size_t>(whole.bytesPerPixel());
    for (int y = 0; y < r.height; ++y)
        std::memcpy(out.row(y), whole.row(r.y + y) + bpp * static_cast<size_t>(r.x), bpp * static_cast<size_t>(r.width));
    return out;
}

std::optional<Bitmap> decodeCrop(const ImageSource& source, PixelRect rect) {
    const ImageProperties& p = source.properties();
    if (!p.pixelWidth || !p.pixelHeight || !decodableSize(*p.pixelWidth, *p.pixelHeight)) return std::nullopt;
    const int64_t w = *p.pixelWidth, h = *p.pixelHeight;
    // Clips in 64 bits so that x + width cannot overflow. In an image 100 wide, x = -10 with width
    // 30 gives left 0, right 20 and width 20.
    const int64_t left = std::max<int64_t>(rect.x, 0), top = std::max<int64_t>(rect.y, 0);
    const int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, w);
    const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, h);
    if (right <= left || bottom <= top) return std::nullopt;
    const PixelRect r{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                      static_cast<int>(bottom - top)};
    try {
        if (source.typeIdentifier() == "public.jpeg") return detail::cropJpeg(source.bytes(), r);
        if (source.typeIdentifier() == "public.png") return detail::cropPng(source.bytes(), r);
        std::optional<Bitmap> whole = source.createImage();
        // The rectangle was clipped to the declared size, so a decode of another size could put it
        // out of bounds.
        if (!whole || whole->width != w || whole->height != h) return std::nullopt;
        return detail::cutOut(*whole, r);
    } catch (const std::exception&) {
        return std::nullopt;  // pixel memory that could not be had
    }
}

}  // namespace zendry::platform
