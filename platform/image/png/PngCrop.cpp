// Crops of a PNG that keep only the band of rows they need: rows are read one at a time and the
// reading stops after the rectangle's last row. An interlaced file is spread over the whole picture
// in every pass, so it is decoded whole (under the layer's ceiling) and cut.

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/image/CropDetail.hpp"
#include "platform/image/png/PngDetail.hpp"

namespace zendry::platform {

namespace {

bool readRow(png::ReadHandle& h, png_bytep row) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_read_row(h.png, row, nullptr);
    return true;
}

}  // namespace

std::optional<Bitmap> detail::cropPng(Bytes bytes, PixelRect rect) {
    png::ReadHandle h;
    png::MemoryReader input{bytes};
    if (!png::startReading(h, input)) return std::nullopt;
    const png_uint_32 width = png_get_image_width(h.png, h.info), height = png_get_image_height(h.png, h.info);
    if (static_cast<int64_t>(rect.x) + rect.width > width || static_cast<int64_t>(rect.y) + rect.height > height)
        return std::nullopt;
    if (png_get_interlace_type(h.png, h.info) != PNG_INTERLACE_NONE) {
        std::optional<Bitmap> whole = makePngDecoder(bytes)->decode();
        if (!whole) return std::nullopt;
        return cutOut(*whole, rect);
    }

    const ColourSpace colour = png::requestSamples(h, png::walkChunks(bytes).cicp);
    if (!png::readTransformed(h)) return std::nullopt;

    const int channels = png_get_channels(h.png, h.info);
    const int outDepth = png_get_bit_depth(h.png, h.info) == 16 ? 16 : 8;
    const bool alpha = channels == 2 || channels == 4;
    const size_t lineBytes = png_get_rowbytes(h.png, h.info);
    const size_t pixelBytes = static_cast<size_t>(channels) * (outDepth / 8);
    if (lineBytes != pixelBytes * width) return std::nullopt;
    Bitmap out = Bitmap::make(rect.width, rect.height, channels, outDepth, alpha ? AlphaKind::straight : AlphaKind::none,
                              colour);
    std::vector<uint8_t> line(lineBytes);
    for (int y = 0; y < rect.y + rect.height; ++y) {
        if (!readRow(h, line.data())) return std::nullopt;
        if (y >= rect.y)
            std::memcpy(out.row(y - rect.y), line.data() + pixelBytes * static_cast<size_t>(rect.x),
                        pixelBytes * static_cast<size_t>(rect.width));
    }
    return out;
}

}  // namespace zendry::platform
