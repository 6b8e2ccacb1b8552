#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <avif/avif.h>

#include "platform/dispatch/ParallelLoop.hpp"
#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/Orientation.hpp"

namespace zendry::platform {

namespace {

// Owns a libavif decoder whose header has been parsed (no pixels yet). `threads` is how many the AV1
// decoder may use for the pixels: its output is the same for any number.
class ParsedDecoder {
public:
    explicit ParsedDecoder(Bytes b, int threads = 1) {
        decoder = avifDecoderCreate();
        if (!decoder) return;
        decoder->maxThreads = threads;
        decoder->strictFlags = AVIF_STRICT_DISABLED;
        // Sizes are checked by the layer before any pixel is decoded; the library's own limits
        // stay at their largest so that a large image still reports its size.
        decoder->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
        decoder->imageDimensionLimit = 0;
        decoder->imageCountLimit = 0;
        if (avifDecoderSetIOMemory(decoder, b.data(), b.size()) != AVIF_RESULT_OK) return;
        parsed = avifDecoderParse(decoder) == AVIF_RESULT_OK;
    }
    ~ParsedDecoder() {
        if (decoder) avifDecoderDestroy(decoder);
    }
    ParsedDecoder(const ParsedDecoder&) = delete;
    ParsedDecoder& operator=(const ParsedDecoder&) = delete;
    avifDecoder* decoder = nullptr;
    bool parsed = false;
};

std::optional<int> orientationOf(const avifImage& image) {
    HeifTransform steps[2];
    size_t n = 0;
    // libavif keeps no order between the two; HEIF writers put the rotation first.
    if (image.transformFlags & AVIF_TRANSFORM_IROT) steps[n++] = HeifTransform{false, image.irot.angle & 3, false};
    if (image.transformFlags & AVIF_TRANSFORM_IMIR) steps[n++] = HeifTransform{true, 0, image.imir.mode == 1};
    if (n == 0) return std::nullopt;
    return platform::orientationOf(steps, n);
}

ColourSpace colourOf(const avifImage& image) {
    ColourSpace c;
    c.model = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400 ? ColourModel::grey : ColourModel::rgb;
    if (image.icc.size > 0) c.icc.assign(image.icc.data, image.icc.data + image.icc.size);
    c.cicp = Cicp{image.colorPrimaries, image.transferCharacteristics, image.matrixCoefficients,
                  image.yuvRange == AVIF_RANGE_FULL};
    return c;
}

// An RGB(A) image the size of `image` over `pixels`, in the layout decode() hands out.
avifRGBImage rgbOver(avifImage* image, bool alpha, int bits, uint8_t* pixels, size_t rowBytes) {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = static_cast<uint32_t>(bits);
    rgb.pixels = pixels;
    rgb.rowBytes = static_cast<uint32_t>(rowBytes);
    return rgb;
}

// Converts rows [first, end) of `image` into `pixels` (rows of `rowBytes`) through a view into the
// decoded planes, which copies none of them. `first` is even, so that a 4:2:0 view's chroma rows are the
// image's own.
bool convertRows(avifImage* image, int first, int end, uint8_t* pixels, size_t rowBytes, bool alpha, int bits) {
    avifImage* view = avifImageCreateEmpty();
    if (!view) return false;
    const avifCropRect rect{0, static_cast<uint32_t>(first), image->width, static_cast<uint32_t>(end - first)};
    bool ok = avifImageSetViewRect(view, image, &rect) == AVIF_RESULT_OK;
    if (ok) {
        avifRGBImage rgb = rgbOver(view, alpha, bits, pixels, rowBytes);
        ok = avifImageYUVToRGB(view, &rgb) == AVIF_RESULT_OK;
    }
    avifImageDestroy(view);
    return ok;
}

// Converts the decoded planes into `out` (the image's size, RGB or RGBA of `bits`). Large images
// convert in pieces of rows side by side. 4:2:0 chroma upsampling blends neighbouring chroma rows and
// clamps at the edges of what it converts, so a piece converted on its own differs near its edges from
// one call over the whole image. Each piece therefore converts its rows in place, then its first and
// last kMarginRows rows again from views that reach kMarginRows (two chroma rows of 4:2:0) beyond them
// on both sides, keeping only those rows; the other layouts convert each row on its own. Where a piece
// cannot be done, one call over the whole image does it all.
bool convertToRgb(avifImage* image, Bitmap& out, bool alpha, int bits) {
    constexpr int kMarginRows = 4;
    constexpr int kMinPieceRows = 128;
    const auto whole = [&] {
        avifRGBImage rgb = rgbOver(image, alpha, bits, out.pixels.data(), out.bytesPerRow);
        return avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
    };
    const int height = out.height;
    const int64_t pixels = static_cast<int64_t>(out.width) * height;
    const size_t pieces = std::min<size_t>({parallelism(), 8, static_cast<size_t>(height / kMinPieceRows)});
    if (pixels < 1'000'000 || pieces < 2) return whole();
    const auto edge = [&](size_t piece) {
        return piece >= pieces ? height : static_cast<int>(static_cast<int64_t>(height) * piece / pieces) & ~1;
    };
    const size_t rowBytes = out.bytesPerRow;
    std::atomic<bool> failed{false};
    parallelFor(pieces, [&](size_t piece) {
        if (failed) return;
        const int first = edge(piece);
        const int end = edge(piece + 1);
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[rowBytes * 3 * kMarginRows]);
        // Rows [from, to) again, from a view reaching kMarginRows beyond them where the image goes on.
        const auto redo = [&](int from, int to) {
            const int viewFirst = std::max(0, from - kMarginRows);
            const int viewEnd = std::min(height, to + kMarginRows);
            if (!convertRows(image, viewFirst, viewEnd, scratch.get(), rowBytes, alpha, bits)) return false;
            std::memcpy(out.row(from), scratch.get() + rowBytes * static_cast<size_t>(from - viewFirst),
                        rowBytes * static_cast<size_t>(to - from));
            return true;
        };
        const bool ok = scratch && convertRows(image, first, end, out.row(first), rowBytes, alpha, bits) &&
                        (first == 0 || redo(first, first + kMarginRows)) &&
                        (end == height || redo(end - kMarginRows, end));
        if (!ok) failed = true;
    });
    return failed ? whole() : true;
}

class AvifDecoder final : public ImageDecoder {
public:
    explicit AvifDecoder(Bytes b) : bytes_(b) {}

    int imageCount() override {
        ParsedDecoder d(bytes_);
        return d.parsed ? std::max(d.decoder->imageCount, 0) : 0;
    }

    ImageProperties properties() override {
        ImageProperties p;
        ParsedDecoder d(bytes_);
        if (!d.parsed) return p;
        const avifImage& image = *d.decoder->image;
        if (image.width > 0 && image.height > 0 && image.width <= kMaxSide && image.height <= kMaxSide) {
            p.pixelWidth = image.width;
            p.pixelHeight = image.height;
        }
        p.depth = static_cast<int>(image.depth);
        p.hasAlpha = d.decoder->alphaPresent;
        const ColourSpace c = colourOf(image);
        p.colourModel = c.model;
        p.orientation = orientationOf(image);
        p.profileName = profileNameOf(c);
        p.colour = c;
        return p;
    }

    std::optional<Bitmap> decode() override {
        // A decode is the one thing the worker waits for at that moment: it may use the machine.
        ParsedDecoder d(bytes_, static_cast<int>(std::min<size_t>(parallelism(), 8)));
        if (!d.parsed) return std::nullopt;
        if (!decodableSize(d.decoder->image->width, d.decoder->image->height)) return std::nullopt;
        if (avifDecoderNextImage(d.decoder) != AVIF_RESULT_OK) return std::nullopt;
        const avifImage& image = *d.decoder->image;
        if (!decodableSize(image.width, image.height)) return std::nullopt;
        const bool alpha = image.alphaPlane != nullptr;
        const int bits = image.depth > 8 ? 16 : 8;
        ColourSpace colour = colourOf(image);
        // Colour conversion to RGBA first; a grey image keeps one channel of it.
        Bitmap rgba = Bitmap::make(static_cast<int>(image.width), static_cast<int>(image.height), alpha ? 4 : 3,
                                   bits, alpha ? AlphaKind::straight : AlphaKind::none, colour);
        if (!convertToRgb(d.decoder->image, rgba, alpha, bits)) return std::nullopt;
        if (colour.model != ColourModel::grey) return rgba;
        const int comps = alpha ? 2 : 1;
        Bitmap grey = Bitmap::make(rgba.width, rgba.height, comps, bits, rgba.alpha, colour);
        const int bpc = bits / 8;
        for (int y = 0; y < rgba.height; ++y) {
            const uint8_t* in = rgba.row(y);
            uint8_t* out = grey.row(y);
            for (int x = 0; x < rgba.width; ++x) {
                std::memcpy(out + size_t(x) * comps * bpc, in + size_t(x) * rgba.components * bpc, bpc);
                if (alpha) std::memcpy(out + (size_t(x) * comps + 1) * bpc, in + (size_t(x) * 4 + 3) * bpc, bpc);
            }
        }
        return grey;
    }

    std::string libraryVersion() const override { return std::string("libavif ") + avifVersion(); }

private:
    Bytes bytes_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeAvifDecoder(Bytes b) { return std::make_unique<AvifDecoder>(b); }

}  // namespace zendry::platform
