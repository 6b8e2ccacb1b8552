/*
 * Serves image count, properties, pixels and gain-map detection for HEIF bytes through libheif.
 * Each call opens the bytes afresh through openPrimary, so the calls share only the bytes and may
 * come in any order. A decode is offered to the installed runner first; when none takes it,
 * libheif decodes here, once in the native colour space and, for anything but grey, again as
 * interleaved RGB. The picture decoded here is then turned back into stored order, because libheif
 * applies the turns while the reader reports them separately.
 */
#include <cstring>
#include <utility>
#include <string_view>
#include <vector>

#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/heif/HeifBoxes.hpp"
#include "platform/image/heif/HeifDetail.hpp"

namespace zendry::platform {

namespace {

// Compared whole with each auxiliary image's type, so a longer or shorter string does not match.
constexpr std::string_view kAppleGainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";

// Members are destroyed in reverse order, so the handle is released before the context it came
// from. Keep this order when adding fields.
struct Opened {
    heif::Context context;
    heif::Handle primary;
};

// An empty primary is the one sign of failure, whichever step failed; callers test nothing else
// before using the handle.
Opened openPrimary(Bytes b) {
    Opened o;
    // The HEVC decoder allocates for the coded size, so a picture coded larger than its header says is
    // refused before libheif starts, whatever it would allocate.
    if (heif::readBoxFacts(b).codedBeyondExtent) return o;
    o.context.reset(heif_context_alloc());
    if (!o.context) return o;
    heif_context_set_maximum_image_size_limit(o.context.get(), static_cast<int>(kMaxSide));
    // libheif keeps reading from these bytes in place, so they must outlive the context, including
    // every later decode from it.
    if (heif_context_read_from_memory_without_copy(o.context.get(), b.data(), b.size(), nullptr).code != heif_error_Ok)
        return Opened{};
    heif_image_handle* h = nullptr;
    if (heif_context_get_primary_image_handle(o.context.get(), &h).code != heif_error_Ok) return Opened{};
    o.primary.reset(h);
    return o;
}

// The caller says whether the picture is grey, since only a decode tells; properties() passes
// false. The ICC profile and the coded colour values are read independently, so a file with both
// yields both.
ColourSpace colourOf(heif_image_handle* h, bool grey) {
    ColourSpace c;
    c.model = grey ? ColourModel::grey : ColourModel::rgb;
    const size_t n = heif_image_handle_get_raw_color_profile_size(h);
    if (n > 0) {
        c.icc.resize(n);
        // A profile that could not be read is dropped whole, or the zero-filled buffer would pass
        // for one.
        if (heif_image_handle_get_raw_color_profile(h, c.icc.data()).code != heif_error_Ok) c.icc.clear();
    }
    heif_color_profile_nclx* nclx = nullptr;
    const bool haveNclx = heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok;
    if (haveNclx && nclx)
        c.cicp = Cicp{nclx->color_primaries, nclx->transfer_characteristics, nclx->matrix_coefficients,
                      nclx->full_range_flag != 0};
    // libheif 1.15 may hand out the structure even when it reports that the file has none.
    if (nclx) heif_nclx_color_profile_free(nclx);
    return c;
}

class HeifDecoder final : public ImageDecoder {
public:
    explicit HeifDecoder(Bytes b) : bytes_(b) {}

    // Zero also covers a file whose primary image cannot be opened, even if it holds other images.
    int imageCount() override {
        Opened o = openPrimary(bytes_);
        if (!o.primary) return 0;
        return heif_context_get_number_of_top_level_images(o.context.get());
    }

    ImageProperties properties() override {
        ImageProperties p;
        Opened o = openPrimary(bytes_);
        if (!o.primary) return p;
        const int orientation = storedOrientation();
        // The stored size: orientation is reported, not applied, as for every other format.
        int w = heif_image_handle_get_width(o.primary.get());
        int h = heif_image_handle_get_height(o.primary.get());
        // libheif gives the size after the turns, and orientations 5 to 8 exchange the sides. With
        // orientation 6, a picture shown as 3024x4032 is reported as 4032x3024.
        if (orientation >= 5) std::swap(w, h);
        if (w > 0 && h > 0) {
            p.pixelWidth = w;
            p.pixelHeight = h;
        }
        p.depth = heif_image_handle_get_luma_bits_per_pixel(o.primary.get());
        p.hasAlpha = heif_image_handle_has_alpha_channel(o.primary.get()) != 0;
        p.colourModel = ColourModel::rgb;
        // Left unset for 1, so an upright picture and one without transforms look the same to the
        // caller.
        if (orientation != 1) p.orientation = orientation;
        const ColourSpace c = colourOf(o.primary.get(), false);
        p.profileName = profileNameOf(c);
        return p;
    }

    std::optional<Bitmap> decode() override {
        Opened o = openPrimary(bytes_);
        if (!o.primary) return std::nullopt;
        heif_image_handle* h = o.primary.get();
        // The declared size is checked before any pixel memory is asked for; the decoded size is
        // checked again further down.
        if (!decodableSize(heif_image_handle_get_width(h), heif_image_handle_get_height(h))) return std::nullopt;
        const bool alpha = heif_image_handle_has_alpha_channel(h) != 0;
        // Samples of more than 8 bits travel in 16-bit containers: a 10-bit picture gives 16 here,
        // and widen() later stretches its values.
        const int bits = heif_image_handle_get_luma_bits_per_pixel(h) > 8 ? 16 : 8;
        const heifdecode::Request request{bytes_, heif_image_handle_get_width(h), heif_image_handle_get_height(h), bits,
                                          alpha};
        // Once a runner takes the request its outcome is final: if it fails, the result is none
        // and the decode is not tried again in this process.
        if (const auto runner = heif::decodeRunner(request)) return decodedElsewhere(*runner, h, request);

        std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
            heif_decoding_options_alloc(), heif_decoding_options_free);
        if (!options) return std::nullopt;
        // libheif applies the clean aperture with the turns; the turns are undone below, so that
        // the pixels stand in stored order with their orientation reported, as for every other format.
        options->ignore_transformations = 0;

        // Decoding in the native colour space first tells grey from colour.
        heif_image* raw = nullptr;
        if (heif_decode_image(h, &raw, heif_colorspace_undefined, heif_chroma_undefined, options.get()).code !=
            heif_error_Ok)
            return std::nullopt;
        heif::Image image(raw);
        const bool grey = heif_image_get_colorspace(raw) == heif_colorspace_monochrome;
        ColourSpace colour = colourOf(h, grey);
        // Grey is finished from this first decode; asking for RGB would triple the samples and
        // lose the single-channel layout.
        if (grey) return unturned(copyGrey(image.get(), alpha, bits, colour));

        // Frees the first picture before the second decode, so that two full decodes are not held
        // at once.
        image.reset();
        // The 16-bit layouts are the little-endian ones because the rows are copied as bytes and
        // widen() then reads them as native uint16_t, which agrees on a little-endian machine.
        const heif_chroma chroma = bits == 16 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                              : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        if (heif_decode_image(h, &raw, heif_colorspace_RGB, chroma, options.get()).code != heif_error_Ok)
            return std::nullopt;
        image.reset(raw);
        const int iw = heif_image_get_width(raw, heif_channel_interleaved);
        const int ih = heif_image_get_height(raw, heif_channel_interleaved);
        // The bitmap takes its size from the decoded picture, not from the handle, so this size
        // needs its own check before the allocation.
        if (!decodableSize(iw, ih)) return std::nullopt;
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
        if (!plane) return std::nullopt;
        Bitmap b = Bitmap::make(iw, ih, alpha ? 4 : 3, bits, alpha ? AlphaKind::straight : AlphaKind::none, colour);
        // Rows are copied one by one because libheif may pad them: the source advances by stride,
        // the bitmap by its own row length.
        for (int y = 0; y < ih; ++y) std::memcpy(b.row(y), plane + size_t(y) * stride, b.bytesPerRow);
        if (bits == 16) widen(b, heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved));
        return unturned(std::move(b));
    }

    // A tone-map item settles the answer without libheif, even for a file that openPrimary would
    // refuse. Otherwise the primary's auxiliary images are searched by type, leaving out alpha and
    // depth.
    bool hasGainMap() override {
        if (heif::readBoxFacts(bytes_).hasToneMapItem) return true;
        Opened o = openPrimary(bytes_);
        if (!o.primary) return false;
        const int filter = LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
        const int n = heif_image_handle_get_number_of_auxiliary_images(o.primary.get(), filter);
        if (n <= 0) return false;
        std::vector<heif_item_id> ids(static_cast<size_t>(n));
        heif_image_handle_get_list_of_auxiliary_image_IDs(o.primary.get(), filter, ids.data(), n);
        for (heif_item_id id : ids) {
            heif_image_handle* aux = nullptr;
            // An auxiliary image that cannot be opened, or has no readable type, is passed over so
            // that a later one can still match.
            if (heif_image_handle_get_auxiliary_image_handle(o.primary.get(), id, &aux).code != heif_error_Ok) continue;
            heif::Handle held(aux);
            const char* type = nullptr;
            if (heif_image_handle_get_auxiliary_type(aux, &type).code != heif_error_Ok || !type) continue;
            // The comparison must come before the string is freed on the next line; only its
            // result is kept.
            const bool gainMap = kAppleGainMap == type;
            heif_image_handle_free_auxiliary_types(aux, &type);
            if (gainMap) return true;
        }
        return false;
    }

    std::string libraryVersion() const override { return std::string("libheif ") + heif_get_version(); }

private:
    // The child's pixels under the colour space the header gives; only a layout this reader makes, of no more
    // pixels than the header declares, stands for the decode.
    static std::optional<Bitmap> decodedElsewhere(const heifdecode::Runner& runner, heif_image_handle* h,
                                                  const heifdecode::Request& request) {
        std::optional<Bitmap> b;
        // The runner calls back with a descriptor to read from. A false return from the callback
        // tells it that what arrived was not a whole bitmap.
        if (!runner(request, [&](int fd) {
                b = heifdecode::readPixels(fd);
                return b.has_value();
            }))
            return std::nullopt;
        // Pixels are counted rather than sides compared, so a picture with its sides exchanged, or
        // cropped by a clean aperture, still passes. The 64-bit product keeps large sides from
        // overflowing.
        if (!b || b->bitsPerComponent != request.bitsPerComponent ||
            int64_t{b->width} * b->height > request.width * request.height)
            return std::nullopt;
        const bool grey = b->components <= 2;
        // Grey may come with or without alpha whatever the header says, since copyGrey drops an
        // alpha plane of another size. Colour must have precisely the count the request implies.
        if (!grey && b->components != (request.alpha ? 4 : 3)) return std::nullopt;
        b->colour = colourOf(h, grey);
        return b;
    }

    int storedOrientation() const {
        const heif::BoxFacts facts = heif::readBoxFacts(bytes_);
        if (facts.primaryTransforms.empty()) return 1;
        return orientationOf(facts.primaryTransforms.data(), facts.primaryTransforms.size());
    }

    // Turns a shown image back into its stored order.
    std::optional<Bitmap> unturned(std::optional<Bitmap> shown) const {
        // Expects pixels as libheif shows them, with the turns applied. An empty input stays
        // empty, and orientation 1 returns the bitmap as it came.
        const int o = storedOrientation();
        if (!shown || o == 1) return shown;
        // Quarter turns 6 and 8 undo each other; the flips, the half turn and the two transposes
        // undo themselves. A 3024x4032 picture shown under 6 is turned by 8 into a 4032x3024 one.
        const int inverse = o == 6 ? 8 : o == 8 ? 6 : o;
        const bool swap = o >= 5;
        Bitmap stored = Bitmap::make(swap ? shown->height : shown->width, swap ? shown->width : shown->height,
                                     shown->components, shown->bitsPerComponent, shown->alpha, shown->colour);
        orient(PixelView{shown->pixels.data(), shown->width, shown->height, shown->bytesPerRow},
               PixelView{stored.pixels.data(), stored.width, stored.height, stored.bytesPerRow}, shown->bytesPerPixel(), inverse);
        return stored;
    }

    // libheif leaves samples above 8 bits at their own depth; the bitmap holds the full 16-bit range.
    static void widen(Bitmap& b, int depth) {
        // Depth 16 already fills the range, and 8 or less is left alone.
        if (depth <= 8 || depth >= 16) return;
        const uint32_t max = (1u << depth) - 1;
        for (int y = 0; y < b.height; ++y) {
            auto* s = reinterpret_cast<uint16_t*>(b.row(y));
            // Rounds to nearest: at depth 10, max is 1023, so 1023 becomes 65535 and 512 becomes
            // (512 * 65535 + 511) / 1023 = 32800. Clamping first keeps a sample above max from
            // wrapping in 16 bits. At depth 15, the largest handled, the product still fits 32
            // bits. Alpha samples in the row are scaled too.
            for (size_t i = 0; i < b.bytesPerRow / 2; ++i) s[i] = static_cast<uint16_t>((std::min<uint32_t>(s[i], max) * 65535u + max / 2) / max);
        }
    }

    static std::optional<Bitmap> copyGrey(heif_image* image, bool alpha, int bits, const ColourSpace& colour) {
        const int w = heif_image_get_width(image, heif_channel_Y);
        const int h = heif_image_get_height(image, heif_channel_Y);
        if (!decodableSize(w, h)) return std::nullopt;
        int yStride = 0;
        int aStride = 0;
        const uint8_t* yPlane = heif_image_get_plane_readonly(image, heif_channel_Y, &yStride);
        const uint8_t* aPlane = alpha ? heif_image_get_plane_readonly(image, heif_channel_Alpha, &aStride) : nullptr;
        if (!yPlane) return std::nullopt;
        // Alpha is used only when its plane matches the luma plane in size, because the loop reads
        // both at the same x and y. Otherwise the result is plain grey.
        const bool withAlpha = aPlane && heif_image_get_width(image, heif_channel_Alpha) == w &&
                               heif_image_get_height(image, heif_channel_Alpha) == h;
        const int comps = withAlpha ? 2 : 1;
        const int bpc = bits / 8;
        Bitmap b = Bitmap::make(w, h, comps, bits, withAlpha ? AlphaKind::straight : AlphaKind::none, colour);
        for (int y = 0; y < h; ++y) {
            uint8_t* out = b.row(y);
            for (int x = 0; x < w; ++x) {
                // Interleaves the separate planes. With alpha at 16 bits, pixel 3 puts its grey at
                // byte 3 * 2 * 2 = 12 and its alpha at byte (3 * 2 + 1) * 2 = 14.
                std::memcpy(out + size_t(x) * comps * bpc, yPlane + size_t(y) * yStride + size_t(x) * bpc, bpc);
                if (withAlpha)
                    std::memcpy(out + (size_t(x) * comps + 1) * bpc, aPlane + size_t(y) * aStride + size_t(x) * bpc, bpc);
            }
        }
        if (bits == 16) widen(b, heif_image_get_bits_per_pixel_range(image, heif_channel_Y));
        return b;
    }

    // Read again by every call, and by each context in place.
    Bytes bytes_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeHeifDecoder(Bytes b) { return std::make_unique<HeifDecoder>(b); }

}  // namespace zendry::platform
