/*
 * Converts bitmaps between pixel layouts and colour spaces and scales them by area averaging, for
 * comparison rasters and thumbnails. RowConverter settles once how a bitmap's rows are converted
 * (an lcms2 transform, a byte copy or a 16-bit path) and then works row by row; AreaAverager takes
 * source rows in order and gathers weighted sums for each output row. Large images are split into
 * bands of rows, each with its own converter and averager. Averaging works on premultiplied
 * colour, which uprightThumbnail turns back into straight alpha at the end.
 */
#include "platform/image/Render.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dispatch/ParallelLoop.hpp"
#include "platform/image/ColourDetail.hpp"
#include "platform/image/Orientation.hpp"

namespace zendry::platform {

namespace {

int colourChannels(ColourModel m) {
    switch (m) {
        case ColourModel::grey:
            return 1;
        case ColourModel::cmyk:
            return 4;
        default:
            return 3;
    }
}

// Adding half the divisor rounds to the nearest value. For 257 that is (65535 + 32767) / 65535 =
// 1, so an 8-bit value widened by 257 comes back unchanged.
uint8_t to8(uint32_t v16) { return static_cast<uint8_t>((v16 * 255 + 32767) / 65535); }

uint8_t floatTo8(float f) {
    // Written as a negation so that NaN, which fails every ordered comparison, also ends as 0 and
    // does not reach lround.
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    return static_cast<uint8_t>(std::lround(f * 255.0f));
}

// Reads one component of the bitmap as a 16-bit value.
uint16_t sample16(const Bitmap& b, const uint8_t* row, int index) {
    if (b.isFloat) {
        float f;
        // Rows are plain bytes, so wider samples are read with memcpy, which needs no alignment.
        std::memcpy(&f, row + static_cast<size_t>(index) * 4, 4);
        if (!(f > 0)) return 0;
        if (f >= 1) return 65535;
        return static_cast<uint16_t>(std::lround(f * 65535.0f));
    }
    if (b.bitsPerComponent == 16) {
        uint16_t v;
        std::memcpy(&v, row + static_cast<size_t>(index) * 2, 2);
        return v;
    }
    // 257 maps 0…255 exactly onto 0…65535: 128 becomes 32896 and 255 becomes 65535.
    return static_cast<uint16_t>(row[index] * 257);
}

// Reads one component of the bitmap as an 8-bit value.
uint8_t sample8(const Bitmap& b, const uint8_t* row, int index) {
    if (b.isFloat) {
        float f;
        std::memcpy(&f, row + static_cast<size_t>(index) * 4, 4);
        return floatTo8(f);
    }
    if (b.bitsPerComponent == 16) {
        uint16_t v;
        std::memcpy(&v, row + static_cast<size_t>(index) * 2, 2);
        return to8(v);
    }
    return row[index];
}

// Builds the lcms2 format word for a pixel. `extra` counts the components after the colours, such
// as alpha, which lcms2 must step over to reach the next pixel.
uint32_t lcmsType(ColourModel model, int extra, int bits, bool isFloat) {
    uint32_t type = 0;
    switch (model) {
        case ColourModel::grey:
            type = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1);
            break;
        case ColourModel::cmyk:
            type = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4);
            break;
        default:
            type = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3);
            break;
    }
    type |= EXTRA_SH(extra);
    if (isFloat) return type | BYTES_SH(4) | FLOAT_SH(1);
    return type | BYTES_SH(bits / 8);
}

// Turns rows of a bitmap into rows of a pixel format, with or without a colour conversion.
class RowConverter {
public:
    // Chooses how rows will be converted, or gives none when they cannot be. Without `dest` the
    // samples keep their colour space and only the number of channels changes. With it, equal
    // spaces bypass lcms2, and CMYK for which a profile is lacking falls back to the plain formula
    // in convertRow.
    static std::optional<RowConverter> make(const Bitmap& b, PixelFormat f, const ColourSpace* dest) {
        RowConverter c(b, f);
        if (!b.colour || !b.colour->sampleModel()) return std::nullopt;
        const ColourModel srcModel = *b.colour->sampleModel();
        if (srcModel == ColourModel::lab) return std::nullopt;
        c.srcColour_ = colourChannels(srcModel);
        // Guards the reads in convertRow: a colour space that needs more channels than a pixel has
        // would make them run into the next pixel.
        if (c.srcColour_ > b.components) return std::nullopt;
        const bool outAlpha = f.alpha != AlphaKind::none;
        // A skipped alpha still takes up a component, so 4 components with any alpha kind but none
        // leave 3 colours.
        c.outColour_ = f.components - (outAlpha ? 1 : 0);
        if (c.outColour_ != 1 && c.outColour_ != 3) return std::nullopt;
        if (f.bitsPerComponent != 8 && f.bitsPerComponent != 16) return std::nullopt;
        c.eightBit_ = !b.isFloat && b.bitsPerComponent == 8 && f.bitsPerComponent == 8;
        if (!dest) {
            // The colours stay as they are; only grey may widen to RGB (or RGB narrow to grey).
            const bool fits = c.srcColour_ == c.outColour_ || c.srcColour_ == 4 || (c.srcColour_ == 1) ||
                              (c.srcColour_ == 3 && c.outColour_ == 1);
            return fits ? std::optional<RowConverter>(std::move(c)) : std::nullopt;
        }
        const std::optional<ColourModel> destModel = dest->sampleModel();
        if (!destModel || colourChannels(*destModel) != c.outColour_) return std::nullopt;
        // Two spaces count as the same when they are equal, when both are implicitly sRGB, or when
        // the destination is our own sRGB profile and the source is implicitly sRGB.
        const bool sameSpace = *dest == *b.colour ||
                               (detail::isImplicitSRGB(*dest) && detail::isImplicitSRGB(*b.colour)) ||
                               (dest->icc == ColourSpace::sRGBProfileData() && detail::isImplicitSRGB(*b.colour));
        // Our own sRGB profile on both sides (a palette image tagged sRGB, say) converts every 8-bit
        // colour to itself: lcms2 would only copy.
        const bool bothOurSRGB = dest->icc == ColourSpace::sRGBProfileData() && b.colour->icc == dest->icc &&
                                 srcModel == *destModel;
        // transform_ stays empty on this return, which convertRow takes as the sign to copy or
        // widen the samples itself.
        if ((sameSpace || bothOurSRGB) && srcModel != ColourModel::cmyk) return c;
        detail::Profile in = detail::profileFor(*b.colour);
        detail::Profile out = detail::profileFor(*dest);
        if (!in || !out) {
            if (srcModel == ColourModel::cmyk) return c;
            return std::nullopt;
        }
        // The components past the colours are declared as extra. With no flag to copy alpha, lcms2
        // leaves those of the output alone, and the alpha pass in convertRow fills them.
        const uint32_t inType = lcmsType(srcModel, b.components - c.srcColour_, b.bitsPerComponent, b.isFloat);
        const uint32_t outType = lcmsType(*destModel, f.components - c.outColour_, f.bitsPerComponent, false);
        c.transform_.reset(cmsCreateTransform(in.get(), inType, out.get(), outType, INTENT_RELATIVE_COLORIMETRIC, 0));
        if (!c.transform_) return std::nullopt;
        return c;
    }

    void convert(int y, uint8_t* out) const { convertRow(b_->row(y), out); }

    // Writes the colours first and alpha second, since premultiplying changes colours that must
    // already be in place. `in` need not belong to the converter's bitmap; it only has to be a row
    // of the same layout and width, which is how RowConversion uses it.
    void convertRow(const uint8_t* in, uint8_t* out) const {
        const int n = b_->width;
        const int outBytes = f_.bitsPerComponent / 8;
        if (transform_) {
            cmsDoTransform(transform_.get(), in, out, static_cast<cmsUInt32Number>(n));
        } else if (eightBit_ && (srcColour_ == 1 || (srcColour_ == 3 && outColour_ == 3))) {
            // 8 bits in and out without a transform: the 16-bit round trip below is exact, so the
            // samples are copied as they are.
            copyColour8(in, out, n);
        } else {
            for (int x = 0; x < n; ++x) {
                const int base = x * b_->components;
                uint32_t c[3] = {0, 0, 0};
                if (srcColour_ == 4) {
                    // Naive CMYK without a profile: only previews ever draw one.
                    const uint32_t k = sample16(*b_, in, base + 3);
                    // Ink and black each darken by multiplication: no ink and no black give 65535,
                    // full black gives 0. The largest product, 65535 × 65535 = 4,294,836,225,
                    // still fits 32 unsigned bits.
                    for (int i = 0; i < 3; ++i) c[i] = (65535 - sample16(*b_, in, base + i)) * (65535 - k) / 65535;
                } else if (srcColour_ == 1) {
                    // Grey fills all three places, so it can widen to RGB or stay a single channel
                    // by the same copy below.
                    c[0] = c[1] = c[2] = sample16(*b_, in, base);
                } else {
                    for (int i = 0; i < 3; ++i) c[i] = sample16(*b_, in, base + i);
                }
                // The weights add up to 10000, so white stays 65535, and 5000 rounds to the
                // nearest value. The sum peaks at 655,355,000, well within 32 bits.
                if (outColour_ == 1 && srcColour_ != 1) c[0] = (c[0] * 2126 + c[1] * 7152 + c[2] * 722 + 5000) / 10000;
                for (int i = 0; i < outColour_; ++i) put16(out, x * f_.components + i, static_cast<uint16_t>(c[i]), outBytes);
            }
        }
        if (f_.alpha == AlphaKind::none) return;
        if (eightBit_) return alpha8(in, out, n);
        const bool srcAlpha = b_->hasAlpha();
        for (int x = 0; x < n; ++x) {
            const int o = x * f_.components + outColour_;
            uint16_t a16 = 65535;
            // A skipped alpha, or a source without one, is written as fully opaque.
            if (srcAlpha && f_.alpha != AlphaKind::skipped) a16 = sample16(*b_, in, x * b_->components + b_->components - 1);
            put16(out, o, a16, outBytes);
            const uint8_t a = to8(a16);
            if (outBytes != 1 || f_.alpha == AlphaKind::skipped) continue;
            uint8_t* px = out + static_cast<size_t>(x) * f_.components;
            const bool srcPre = b_->alpha == AlphaKind::premultiplied;
            if (f_.alpha == AlphaKind::premultiplied && !srcPre) {
                // 127 rounds the division: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
                for (int i = 0; i < outColour_; ++i) px[i] = static_cast<uint8_t>((px[i] * a + 127) / 255);
            } else if (f_.alpha == AlphaKind::straight && srcPre && a != 0 && a != 255) {
                // The way back is not exact: 100 at alpha 128 gives (25500 + 64) / 128 = 199. The
                // limit of 255 catches colours greater than their alpha, which a premultiplied
                // source should not hold but might.
                for (int i = 0; i < outColour_; ++i) px[i] = static_cast<uint8_t>(std::min(255, (px[i] * 255 + a / 2) / a));
            }
        }
    }

private:
    RowConverter(const Bitmap& b, PixelFormat f) : b_(&b), f_(f) {}
    // Called only for a grey source or for RGB to RGB, with 8-bit samples on both sides. An alpha
    // place in the output is settled afterwards by alpha8, whatever is copied into it here.
    void copyColour8(const uint8_t* in, uint8_t* out, int n) const {
        const int sc = b_->components;
        const int fc = f_.components;
        if (srcColour_ == 1) {
            // The source step sc passes over an alpha that follows the grey sample.
            for (int x = 0; x < n; ++x)
                for (int i = 0; i < outColour_; ++i) out[x * fc + i] = in[x * sc];
        } else if (sc == 4 && fc == 4) {
            std::memcpy(out, in, static_cast<size_t>(n) * 4);  // the fourth byte is set by the alpha pass
        } else if (sc == 3 && fc == 4) {
            for (int x = 0; x < n; ++x) std::memcpy(out + static_cast<size_t>(x) * 4, in + static_cast<size_t>(x) * 3, 3);
        } else {
            for (int x = 0; x < n; ++x)
                for (int i = 0; i < 3; ++i) out[static_cast<size_t>(x) * fc + i] = in[static_cast<size_t>(x) * sc + i];
        }
    }

    // The alpha pass for 8-bit samples on both sides: the same results as the 16-bit pass, whose
    // round trip through 16 bits is exact at 8.
    void alpha8(const uint8_t* in, uint8_t* out, int n) const {
        const int sc = b_->components;
        const int fc = f_.components;
        const bool srcAlpha = b_->hasAlpha() && f_.alpha != AlphaKind::skipped;
        // Colours change only when the kind of alpha does. A source without alpha counts as
        // needing the multiplication too, but its alpha is taken as 255, so each of its pixels is
        // passed over below.
        const bool premultiply = f_.alpha == AlphaKind::premultiplied && b_->alpha != AlphaKind::premultiplied;
        const bool unpremultiply = f_.alpha == AlphaKind::straight && b_->alpha == AlphaKind::premultiplied;
        for (int x = 0; x < n; ++x) {
            uint8_t* px = out + static_cast<size_t>(x) * fc;
            const uint8_t a = srcAlpha ? in[static_cast<size_t>(x) * sc + sc - 1] : 255;
            px[outColour_] = a;
            if (premultiply) {
                if (a == 255) continue;
                for (int i = 0; i < outColour_; ++i) px[i] = static_cast<uint8_t>((px[i] * a + 127) / 255);
            } else if (unpremultiply && a != 0 && a != 255) {
                for (int i = 0; i < outColour_; ++i) px[i] = static_cast<uint8_t>(std::min(255, (px[i] * 255 + a / 2) / a));
            }
        }
    }

    // `index` counts components, not bytes, so two-byte samples land at twice that offset.
    static void put16(uint8_t* out, int index, uint16_t v, int bytes) {
        if (bytes == 1) {
            out[index] = to8(v);
        } else {
            std::memcpy(out + static_cast<size_t>(index) * 2, &v, 2);
        }
    }
    // Not owned: the bitmap must outlive the converter and stay where it is.
    const Bitmap* b_;
    PixelFormat f_;
    int srcColour_ = 3;
    int outColour_ = 3;
    bool eightBit_ = false;
    // Empty when the samples need no lcms2 conversion.
    detail::Transform transform_;
};

// One of the equal bands of output rows of an area average: its rows [firstRow, endRow) and the source
// rows [firstSource, endSource) that reach them.
struct AveragedBand {
    int firstRow, endRow, firstSource, endSource;
};

// An area average of sourceHeight rows into height rows made in `bands` bands side by side, joined in order:
// drawBand makes one band's rows, each exactly as the whole average has them (none when it cannot).
std::optional<std::vector<uint8_t>> averagedInBands(
    int bands, int height, int sourceHeight,
    const std::function<std::optional<std::vector<uint8_t>>(size_t, const AveragedBand&)>& drawBand) {
    // Each band writes only its own slot, so the threads need no lock.
    std::vector<std::optional<std::vector<uint8_t>>> parts(static_cast<size_t>(bands));
    parallelFor(static_cast<size_t>(bands), [&](size_t index) {
        // Multiplying before dividing makes neighbouring bands meet without gap or overlap: 10
        // rows in 3 bands give 0 to 3, 3 to 6 and 6 to 10. The product is taken in 64 bits so that
        // it cannot overflow.
        const int firstRow = static_cast<int>(static_cast<int64_t>(height) * index / bands);
        const int endRow = static_cast<int>(static_cast<int64_t>(height) * (index + 1) / bands);
        // One more source row on either side covers rounding in these bounds; addRow drops those
        // that do not reach the band. For 300 rows into 10, the band of rows 3 to 6 is fed source
        // rows 89 up to, but not including, 181.
        const int firstSource =
            std::max(0, static_cast<int>(std::floor(static_cast<double>(firstRow) * sourceHeight / height)) - 1);
        const int endSource = std::min(
            sourceHeight, static_cast<int>(std::ceil(static_cast<double>(endRow) * sourceHeight / height)) + 1);
        parts[index] = drawBand(index, AveragedBand{firstRow, endRow, firstSource, endSource});
    });
    // All bands are checked before anything is joined, so one that failed leaves no partial
    // raster.
    for (const std::optional<std::vector<uint8_t>>& part : parts)
        if (!part) return std::nullopt;
    if (bands == 1) return std::move(parts.front());
    std::vector<uint8_t> out;
    size_t bytes = 0;
    for (const std::optional<std::vector<uint8_t>>& part : parts) bytes += part->size();
    out.reserve(bytes);
    for (const std::optional<std::vector<uint8_t>>& part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

}  // namespace

// The layout is kept beside its converter, which points at it.
struct RowConversion::State {
    Bitmap layout;
    std::optional<RowConverter> converter;
};

RowConversion::RowConversion(std::unique_ptr<State> state) : state_(std::move(state)) {}
RowConversion::RowConversion(RowConversion&&) noexcept = default;
RowConversion& RowConversion::operator=(RowConversion&&) noexcept = default;
RowConversion::~RowConversion() = default;

std::optional<RowConversion> RowConversion::make(const Bitmap& layout, PixelFormat format,
                                                 const ColourSpace* destination) {
    // State lives on the heap so that moving a RowConversion moves only the pointer to it; the
    // converter's own pointer to `layout` stays valid.
    auto state = std::make_unique<State>();
    state->layout = layout.layout();
    // Made from the stored layout and not from the caller's bitmap, so the layout must be in place
    // first.
    state->converter = RowConverter::make(state->layout, format, destination);
    if (!state->converter) return std::nullopt;
    return RowConversion(std::move(state));
}

void RowConversion::convert(const uint8_t* row, uint8_t* out) const { state_->converter->convertRow(row, out); }

std::optional<PixelMemory> convertPixels(const Bitmap& bitmap, PixelFormat format, const ColourSpace* destination) {
    std::optional<RowConverter> converter = RowConverter::make(bitmap, format, destination);
    if (!converter) return std::nullopt;
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * format.components * (format.bitsPerComponent / 8);
    // Rows are packed without padding. A failed allocation throws; the empty result is kept for
    // conversions that cannot be made.
    PixelMemory out(rowBytes * static_cast<size_t>(bitmap.height));
    // Rows convert on their own, so a large image is converted in bands side by side, each band with
    // its own converter (a transform is not shared between threads).
    const int64_t pixels = static_cast<int64_t>(bitmap.width) * bitmap.height;
    // Never more bands than rows, so none of them is empty.
    const size_t bands =
        pixels < 1'000'000 ? 1 : std::min<size_t>({parallelism(), 8, static_cast<size_t>(bitmap.height)});
    // Several bands may fail at the same moment, hence the atomic.
    std::atomic<bool> failed{false};
    parallelFor(bands, [&](size_t band) {
        std::optional<RowConverter> own;
        // Band 0 uses the converter that has already shown the conversion to be possible; the
        // others make one each.
        if (band > 0) own = RowConverter::make(bitmap, format, destination);
        if (band > 0 && !own) {
            failed = true;
            return;
        }
        const RowConverter& convert = band > 0 ? *own : *converter;
        const int first = static_cast<int>(static_cast<int64_t>(bitmap.height) * band / bands);
        const int end = static_cast<int>(static_cast<int64_t>(bitmap.height) * (band + 1) / bands);
        // Each band writes its own range of rows, so the shared output needs no lock.
        for (int y = first; y < end; ++y) convert.convert(y, out.data() + rowBytes * y);
    });
    if (failed) return std::nullopt;
    return out;
}

// Draws the whole bitmap at width × height as packed 8-bit sRGB with premultiplied alpha, four
// bytes a pixel. Premultiplying before the average keeps colours hidden under transparent pixels
// from bleeding into their neighbours.
std::optional<std::vector<uint8_t>> comparisonRaster(const Bitmap& bitmap, int width, int height) {
    if (width < 1 || height < 1 || bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
    const ColourSpace srgb = ColourSpace::sRGB();
    std::optional<RowConverter> converter;
    if (bitmap.alpha == AlphaKind::alphaOnly) {
        // Alpha alone draws as black of that coverage.
        AreaAverager avg(bitmap.width, bitmap.height, width, height, 4);
        // The colour bytes stay 0 throughout and only every fourth byte is rewritten, which is
        // premultiplied black already.
        std::vector<uint8_t> row(static_cast<size_t>(bitmap.width) * 4, 0);
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < bitmap.width; ++x) row[x * 4 + 3] = sample8(bitmap, bitmap.row(y), x);
            avg.addRow(row.data());
        }
        return avg.take();
    }
    const PixelFormat format{4, AlphaKind::premultiplied, 8};
    converter = RowConverter::make(bitmap, format, &srgb);
    if (!converter) return std::nullopt;
    // Large images are drawn in bands of output rows side by side, each with its own converter.
    const int64_t pixels = static_cast<int64_t>(bitmap.width) * bitmap.height;
    // Here the bands are cut from the output rows, so their number is limited by the output height
    // and not by the bitmap's.
    const int bands = pixels < 1'000'000 ? 1
                                         : static_cast<int>(std::min<size_t>({parallelism(), 8, static_cast<size_t>(height)}));
    return averagedInBands(bands, height, bitmap.height, [&](size_t index, const AveragedBand& band) {
        std::optional<RowConverter> own;
        if (index > 0) own = RowConverter::make(bitmap, format, &srgb);
        // An empty part makes averagedInBands give up the whole raster.
        if (index > 0 && !own) return std::optional<std::vector<uint8_t>>();
        const RowConverter& convert = index > 0 ? *own : *converter;
        // The averager must be told the same first source row as the loop below starts from,
        // because addRow counts rows by itself and cannot notice a mismatch.
        AreaAverager avg(bitmap.width, bitmap.height, width, height, 4, band.firstRow, band.endRow, band.firstSource);
        std::vector<uint8_t> row(static_cast<size_t>(bitmap.width) * 4);
        for (int y = band.firstSource; y < band.endSource; ++y) {
            convert.convert(y, row.data());
            avg.addRow(row.data());
        }
        return std::optional<std::vector<uint8_t>>(avg.take());
    });
}

namespace {

// The thumbnail's size for an image: the longer side at most maxPixelSize, never enlarged.
std::pair<int, int> thumbnailSize(int width, int height, int maxPixelSize) {
    const int longer = std::max(width, height);
    if (longer <= maxPixelSize) return {width, height};
    // 4000 × 3000 at 512 gives a scale of 0.128 and a size of 512 × 384. The lower limit of 1
    // keeps very thin images: 5000 × 2 at 512 would otherwise round to a height of 0.
    const double s = static_cast<double>(maxPixelSize) / longer;
    return {std::max(1, static_cast<int>(std::lround(width * s))), std::max(1, static_cast<int>(std::lround(height * s)))};
}

// A premultiplied raster of w × h made into an upright straight-alpha bitmap, as PNG stores it.
Bitmap uprightThumbnail(std::vector<uint8_t>& raster, int w, int h, int orientation) {
    for (size_t i = 0; i < raster.size(); i += 4) {
        const int a = raster[i + 3];
        // Alpha 0 holds no colour to recover and would divide by zero; at 255 straight and
        // premultiplied colours are equal.
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) raster[i + c] = static_cast<uint8_t>(std::min(255, (raster[i + c] * 255 + a / 2) / a));
    }
    // Orientations 5 to 8 exchange width and height, and orient expects a destination that already
    // has the turned size.
    const bool swap = orientation >= 5 && orientation <= 8;
    Bitmap out = Bitmap::make(swap ? h : w, swap ? w : h, 4, 8, AlphaKind::straight, ColourSpace::sRGB());
    orient(PixelView{raster.data(), w, h, static_cast<size_t>(w) * 4}, PixelView{out.pixels.data(), out.width, out.height, out.bytesPerRow},
           4, orientation);
    return out;
}

}  // namespace

std::optional<Bitmap> thumbnail(const Bitmap& bitmap, int orientation, int maxPixelSize) {
    if (maxPixelSize < 1 || bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
    // Sized before the turn, which is fine because a quarter turn does not change which length is
    // the longer one.
    const auto [w, h] = thumbnailSize(bitmap.width, bitmap.height, maxPixelSize);
    std::optional<std::vector<uint8_t>> raster = comparisonRaster(bitmap, w, h);
    if (!raster) return std::nullopt;
    return uprightThumbnail(*raster, w, h, orientation);
}

// Makes the thumbnail from pixels already drawn as premultiplied RGBA. The result is sized by the
// image's sides, not by the raster's: a 1000 × 750 raster of a 4000 × 3000 image at a limit of 512
// gives 512 × 384.
std::optional<Bitmap> thumbnailFromRaster(const std::vector<uint8_t>& raster, int rasterWidth, int rasterHeight,
                                          int imageWidth, int imageHeight, int orientation, int maxPixelSize) {
    // The raster must hold exactly four bytes for each pixel, as the rows below are addressed
    // without further checks.
    if (maxPixelSize < 1 || imageWidth < 1 || imageHeight < 1 || rasterWidth < 1 || rasterHeight < 1 ||
        raster.size() != static_cast<size_t>(rasterWidth) * rasterHeight * 4)
        return std::nullopt;
    // Plain names, not a structured binding: the band lambda below captures them.
    const auto size = thumbnailSize(imageWidth, imageHeight, maxPixelSize);
    const int w = size.first;
    const int h = size.second;
    // A preview is often the last thing a route waits for: a large raster is averaged in a few bands at once.
    const int64_t pixels = static_cast<int64_t>(rasterWidth) * rasterHeight;
    const int bands =
        pixels < 250'000 ? 1 : static_cast<int>(std::min<size_t>({parallelism(), 4, static_cast<size_t>(h)}));
    std::optional<std::vector<uint8_t>> small =
        averagedInBands(bands, h, rasterHeight, [&](size_t, const AveragedBand& band) {
            AreaAverager avg(rasterWidth, rasterHeight, w, h, 4, band.firstRow, band.endRow, band.firstSource);
            for (int y = band.firstSource; y < band.endSource; ++y)
                avg.addRow(raster.data() + static_cast<size_t>(y) * rasterWidth * 4);
            return std::optional<std::vector<uint8_t>>(avg.take());
        });
    // Needs no check: the band function above returns a vector in every case, so no band can fail.
    return uprightThumbnail(*small, w, h, orientation);
}

// The whole average is the single band that holds all output rows and starts at source row 0.
AreaAverager::AreaAverager(int sourceWidth, int sourceHeight, int width, int height, int channels)
    : AreaAverager(sourceWidth, sourceHeight, width, height, channels, 0, height, 0) {}

// The horizontal weights depend only on the two widths, so they are worked out once here and
// reused for each row. Clamping holds endRow_ at or above firstRow_, which keeps the size of out_
// from going negative.
AreaAverager::AreaAverager(int sourceWidth, int sourceHeight, int width, int height, int channels, int firstRow,
                           int endRow, int firstSourceRow)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height), channels_(channels),
      firstRow_(std::clamp(firstRow, 0, height)), endRow_(std::clamp(endRow, firstRow_, height)),
      identity_(sourceWidth == width && sourceHeight == height), nextSourceRow_(std::max(0, firstSourceRow)),
      firstPending_(firstRow_), columnFirst_(static_cast<size_t>(width) + 1, 0),
      horizontal_(static_cast<size_t>(width) * channels),
      out_(static_cast<size_t>(width) * static_cast<size_t>(endRow_ - firstRow_) * channels) {
    // A source column i covers [i, i+1) × width / sourceWidth of the output; it adds to each output
    // column in proportion to the overlap. Each output column is covered exactly once in total.
    struct Part {
        int target, source;
        double weight;
    };
    std::vector<Part> parts;
    for (int i = 0; i < sourceWidth; ++i) {
        // For 3 columns into 2, source column 1 covers 0.667 to 1.333 and so adds 0.333 to each of
        // the two output columns.
        const double start = static_cast<double>(i) * width / sourceWidth;
        const double end = static_cast<double>(i + 1) * width / sourceWidth;
        for (int j = static_cast<int>(std::floor(start)); j < width && j < end; ++j) {
            const double overlap = std::min(end, j + 1.0) - std::max(start, static_cast<double>(j));
            if (overlap <= 0) continue;
            parts.push_back({j, i, overlap});
        }
    }
    // Grouped by output column, source columns still in increasing order: each output column's sum is
    // then taken in one go, adding the same terms in the same order as spreading each source column would.
    for (const Part& part : parts) ++columnFirst_[static_cast<size_t>(part.target) + 1];
    for (size_t j = 0; j < static_cast<size_t>(width); ++j) columnFirst_[j + 1] += columnFirst_[j];
    columnSources_.resize(parts.size());
    columnWeights_.resize(parts.size());
    // A copy of the starts that moves on as entries are placed, while columnFirst_ keeps the
    // originals for sumColumns.
    std::vector<size_t> next(columnFirst_.begin(), columnFirst_.end() - 1);
    for (const Part& part : parts) {
        const size_t at = next[static_cast<size_t>(part.target)]++;
        // Kept as an offset in samples, so the inner loops can add it to the row pointer directly.
        columnSources_[at] = part.source * channels;
        columnWeights_[at] = part.weight;
    }
}

namespace {

// One source row summed into the output columns.
template <int Channels>
void sumColumns(const uint8_t* row, int width, int channels, const size_t* first, const int* sources,
                const double* weights, double* horizontal) {
    for (int j = 0; j < width; ++j) {
        // Settled at compile time: 4 gets the unrolled sums, and any other value loops over the
        // `channels` given at run time.
        if constexpr (Channels == 4) {
#if defined(__SSE2__)
            // The four sums in two pairs, each the same products added in the same order as one at a time.
            const __m128i zero = _mm_setzero_si128();
            __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
            for (size_t k = first[j], end = first[j + 1]; k < end; ++k) {
                int32_t packed;
                std::memcpy(&packed, row + sources[k], 4);
                // Interleaving with zeros twice widens the four bytes to 16 and then to 32 bits,
                // the form the conversion to double takes.
                const __m128i px = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero), zero);
                const __m128d w = _mm_set1_pd(weights[k]);
                s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_cvtepi32_pd(px), w));
                // The shuffle brings the upper two integers down, because the conversion reads
                // only the lower two.
                s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(px, 0xEE)), w));
            }
            double* h = horizontal + static_cast<size_t>(j) * 4;
            _mm_storeu_pd(h, s01);
            _mm_storeu_pd(h + 2, s23);
#else
            // Four named sums stay in registers.
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (size_t k = first[j], end = first[j + 1]; k < end; ++k) {
                const uint8_t* px = row + sources[k];
                const double w = weights[k];
                s0 += px[0] * w;
                s1 += px[1] * w;
                s2 += px[2] * w;
                s3 += px[3] * w;
            }
            double* h = horizontal + static_cast<size_t>(j) * 4;
            h[0] = s0;
            h[1] = s1;
            h[2] = s2;
            h[3] = s3;
#endif
        } else {
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                for (size_t k = first[j]; k < first[j + 1]; ++k) sum += row[sources[k] + c] * weights[k];
                horizontal[static_cast<size_t>(j) * channels + c] = sum;
            }
        }
    }
}

uint8_t rounded(double v) {
    // floor(v + 0.5) held to 0…255; truncation is the floor for the positive values left.
    const double r = v + 0.5;
    // The negated test also sends NaN to 0.
    if (!(r > 0)) return 0;
    if (r >= 256) return 255;
    return static_cast<uint8_t>(static_cast<int>(r));
}

}  // namespace

// Takes the next source row, sums it across into the output columns, and adds that to each output
// row it touches in proportion to the overlap. Rows are counted here, so they must come in order
// and without gaps; any past the last one are ignored.
void AreaAverager::addRow(const uint8_t* row) {
    if (nextSourceRow_ >= sourceHeight_) return;
    if (identity_) {
        // Each pixel covers exactly one output pixel with weight 1: the sums are the samples themselves.
        const size_t bytes = static_cast<size_t>(width_) * channels_;
        const int y = nextSourceRow_++;
        if (y >= firstRow_ && y < endRow_) std::copy(row, row + bytes, out_.data() + static_cast<size_t>(y - firstRow_) * bytes);
        return;
    }
    const int y = nextSourceRow_++;
    // The span this row covers, in output rows. With 300 rows into 100, row 4 covers 1.333 to
    // 1.667 and adds 0.333 of itself to output row 1.
    const double start = static_cast<double>(y) * height_ / sourceHeight_;
    const double end = static_cast<double>(y + 1) * height_ / sourceHeight_;
    // The row has been counted already, so leaving early keeps later rows in their places and
    // saves the column sums.
    if (end <= firstRow_ || start >= endRow_) return;  // reaches no row of this band
    if (channels_ == 4) {
        sumColumns<4>(row, width_, channels_, columnFirst_.data(), columnSources_.data(), columnWeights_.data(),
                      horizontal_.data());
    } else {
        sumColumns<0>(row, width_, channels_, columnFirst_.data(), columnSources_.data(), columnWeights_.data(),
                      horizontal_.data());
    }
    // Source rows only move downwards, so output rows above this start are complete and can be
    // rounded and written. Only the rows still open stay in memory.
    flushBefore(static_cast<int>(std::floor(start)));
    for (int j = static_cast<int>(std::floor(start)); j < endRow_ && j < end; ++j) {
        if (j < firstRow_) continue;
        const double overlap = std::min(end, j + 1.0) - std::max(start, static_cast<double>(j));
        if (overlap <= 0) continue;
        // Opens sums up to row j; the front of pending_ stands for row firstPending_. A reused
        // buffer still holds the sums of a finished row and must be cleared.
        while (firstPending_ + static_cast<int>(pending_.size()) <= j) {
            if (spare_.empty()) {
                pending_.emplace_back(static_cast<size_t>(width_) * channels_, 0.0);
            } else {
                pending_.push_back(std::move(spare_.back()));
                spare_.pop_back();
                std::fill(pending_.back().begin(), pending_.back().end(), 0.0);
            }
        }
        std::vector<double>& acc = pending_[static_cast<size_t>(j - firstPending_)];
        const double* h = horizontal_.data();
        double* a = acc.data();
        const size_t n = acc.size();
        size_t k = 0;
#if defined(__SSE2__)
        // Two sums at a time, each the same product and sum as one at a time.
        const __m128d weight = _mm_set1_pd(overlap);
        for (; k + 2 <= n; k += 2)
            _mm_storeu_pd(a + k, _mm_add_pd(_mm_loadu_pd(a + k), _mm_mul_pd(_mm_loadu_pd(h + k), weight)));
#endif
        // Takes the odd sample that the paired loop leaves, or the whole row where SSE2 is not
        // available.
        for (; k < n; ++k) a[k] += h[k] * overlap;
    }
}

// Rounds and writes finished rows from the front, moving firstPending_ along with each one so that
// it keeps naming the row at the front of pending_.
void AreaAverager::flushBefore(int row) {
    while (!pending_.empty() && firstPending_ < row) {
        const std::vector<double>& acc = pending_.front();
        uint8_t* dst = out_.data() + static_cast<size_t>(firstPending_ - firstRow_) * width_ * channels_;
        for (size_t k = 0; k < acc.size(); ++k) dst[k] = rounded(acc[k]);
        // The buffer is set aside for addRow to use again, which spares an allocation for each
        // output row. `acc` refers to it and must not be used after the move.
        spare_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        ++firstPending_;
    }
    // With nothing open the front moves straight to `row`; output rows passed over this way keep
    // the zeros out_ was made with.
    if (pending_.empty() && firstPending_ < row) firstPending_ = row;
}

std::vector<uint8_t> AreaAverager::take() {
    // The last rows are still pending, as no later source row came to push them out. Call this
    // once, after the last addRow: the output is moved to the caller.
    if (!identity_) flushBefore(endRow_);
    return std::move(out_);
}

}  // namespace zendry::platform
