/*
 * Pulls the HDR gain maps out of a HEIF file and, separately, writes 8-bit bitmaps as JPEG with
 * optional XMP. heifGainMaps first probes the file without decoding; when there are auxiliary
 * images and a runner takes the request, a child decodes them and its output is read back, else
 * gainMapsHere decodes in this process. There each auxiliary image of the gain map type goes
 * through decodeAuxiliary for its pixels and xmpOf for its metadata. No value means that the file
 * could not be read, while an empty list means that no map was found or decoded.
 */
#include "platform/image/GainMapImage.hpp"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/image/heif/HeifBoxes.hpp"
#include "platform/image/heif/HeifDetail.hpp"
#include "platform/image/jpeg/JpegDetail.hpp"

namespace zendry::platform {

namespace {

// Decodes with the colour space left open first, so a monochrome map keeps its single component
// and its depth; anything else is decoded a second time as interleaved 8-bit RGBA. The size is
// checked twice, from the header before decoding and from the decoded plane before the bitmap is
// made, as the two may differ.
std::optional<Bitmap> decodeAuxiliary(heif_image_handle* aux) {
    const int w = heif_image_handle_get_width(aux);
    const int h = heif_image_handle_get_height(aux);
    if (!decodableSize(w, h)) return std::nullopt;
    const int depth = heif_image_handle_get_luma_bits_per_pixel(aux);
    heif_image* raw = nullptr;
    if (heif_decode_image(aux, &raw, heif_colorspace_undefined, heif_chroma_undefined, nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif::Image image(raw);
    if (heif_image_get_colorspace(raw) == heif_colorspace_monochrome) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_Y, &stride);
        const int pw = heif_image_get_width(raw, heif_channel_Y);
        const int ph = heif_image_get_height(raw, heif_channel_Y);
        if (!plane || !decodableSize(pw, ph)) return std::nullopt;
        const int bits = depth > 8 ? 16 : 8;
        Bitmap b = Bitmap::make(pw, ph, 1, bits, AlphaKind::none, ColourSpace::grey());
        // Copied row by row because libheif's stride may be wider than a row of the bitmap.
        for (int y = 0; y < ph; ++y) std::memcpy(b.row(y), plane + size_t(y) * stride, b.bytesPerRow);
        if (bits == 16) {
            // libheif leaves deep samples at their own depth; widen them to the full 16-bit range.
            const int range = heif_image_get_bits_per_pixel_range(raw, heif_channel_Y);
            // For 10-bit samples top is 1023: 1023 becomes 65535, and 512 becomes (512 * 65535 +
            // 511) / 1023 = 32800, rounded to the nearest. With top at 65535 samples keep their
            // value, and the largest sum, 65535 * 65535 + 32767, still fits in 32 unsigned bits.
            const uint32_t top = range > 0 && range < 16 ? (1u << range) - 1 : 65535u;
            for (int y = 0; y < ph; ++y) {
                auto* row = reinterpret_cast<uint16_t*>(b.row(y));
                for (int x = 0; x < pw; ++x) row[x] = static_cast<uint16_t>((uint32_t(row[x]) * 65535u + top / 2) / top);
            }
        }
        return b;
    }
    // Frees the first decode before the second starts, so that both are not held at once; the
    // holder takes the new image only after success.
    image.reset();
    if (heif_decode_image(aux, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code != heif_error_Ok)
        return std::nullopt;
    image.reset(raw);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    const int pw = heif_image_get_width(raw, heif_channel_interleaved);
    const int ph = heif_image_get_height(raw, heif_channel_interleaved);
    if (!plane || !decodableSize(pw, ph)) return std::nullopt;
    Bitmap b = Bitmap::make(pw, ph, 4, 8, AlphaKind::straight, ColourSpace::sRGB());
    for (int y = 0; y < ph; ++y) std::memcpy(b.row(y), plane + size_t(y) * stride, b.bytesPerRow);
    return b;
}

// Returns the first RDF/XML block that can be read. One that fails is passed over for the next,
// and the result is empty when none is left.
std::vector<uint8_t> xmpOf(heif_image_handle* handle) {
    const int n = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    if (n <= 0) return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), n);
    for (heif_item_id id : ids) {
        const char* content = heif_image_handle_get_metadata_content_type(handle, id);
        if (!content || std::string_view(content) != "application/rdf+xml") continue;
        std::vector<uint8_t> data(heif_image_handle_get_metadata_size(handle, id));
        if (heif_image_handle_get_metadata(handle, id, data.data()).code == heif_error_Ok) return data;
    }
    return {};
}

}  // namespace

namespace {

std::optional<std::vector<HEIFGainMap>> gainMapsHere(std::span<const uint8_t> file) {
    if (heif::readBoxFacts(file).codedBeyondExtent) return std::nullopt;
    heif::Context context(heif_context_alloc());
    if (!context) return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxSide));
    // libheif reads from the span itself, so the file's bytes must outlive the context.
    if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return std::nullopt;
    heif::Handle held(primary);

    std::vector<HEIFGainMap> maps;
    const int filter = LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
    const int n = heif_image_handle_get_number_of_auxiliary_images(primary, filter);
    if (n <= 0) return maps;
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    heif_image_handle_get_list_of_auxiliary_image_IDs(primary, filter, ids.data(), n);
    for (heif_item_id id : ids) {
        heif_image_handle* aux = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(primary, id, &aux).code != heif_error_Ok) continue;
        heif::Handle auxHeld(aux);
        const char* type = nullptr;
        if (heif_image_handle_get_auxiliary_type(aux, &type).code != heif_error_Ok || !type) continue;
        const std::string name(type);
        // The string belongs to libheif, hence the copy into `name` before it is released.
        heif_image_handle_free_auxiliary_types(aux, &type);
        if (name != kHEIFGainMapType) continue;
        auto pixels = decodeAuxiliary(aux);
        if (!pixels) continue;
        maps.push_back(HEIFGainMap{name, std::move(*pixels), xmpOf(aux)});
    }
    return maps;
}

}  // namespace

std::optional<std::vector<HEIFGainMap>> heifGainMaps(std::span<const uint8_t> file) {
    // Elsewhere only when the file has maps to decode: their child gets the primary image's size.
    std::optional<heifdecode::Request> request;
    if (heif::readBoxFacts(file).codedBeyondExtent) return std::nullopt;
    {
        heif::Context context(heif_context_alloc());
        heif_image_handle* primary = nullptr;
        if (context && heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code ==
                           heif_error_Ok &&
            heif_context_get_primary_image_handle(context.get(), &primary).code == heif_error_Ok) {
            const heif::Handle held(primary);
            const int filter = LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
            // This counts auxiliary images of any type but alpha and depth, so a file may go to
            // the child and come back with an empty list. The handle and context are released at
            // the end of this block, before the decode starts.
            if (heif_image_handle_get_number_of_auxiliary_images(primary, filter) > 0)
                request = heifdecode::Request{file, heif_image_handle_get_width(primary),
                                              heif_image_handle_get_height(primary), 8, true,
                                              heifdecode::Part::gainMaps};
        }
    }
    const auto runner = request ? heif::decodeRunner(*request) : nullptr;
    // Also the way for a file without such images or one that the probe could not open:
    // gainMapsHere then tells an empty list from no value.
    if (!runner) return gainMapsHere(file);
    std::optional<std::vector<HEIFGainMap>> maps;
    // A child that failed decoded none of them: each is left out, as one that does not decode here.
    if (!(*runner)(*request, [&](int fd) {
            maps = heifdecode::readGainMaps(fd);
            return maps.has_value();
        }))
        return std::vector<HEIFGainMap>{};
    return maps;
}

std::optional<std::vector<uint8_t>> encodeJPEG(const Bitmap& bitmap, int quality, std::span<const uint8_t> xmp) {
    if (bitmap.bitsPerComponent != 8 || bitmap.isFloat || bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
    const bool grey = bitmap.components == 1;
    if (!grey && bitmap.components != 3 && bitmap.components != 4) return std::nullopt;
    static constexpr char kXMPHeader[] = "http://ns.adobe.com/xap/1.0/";
    // A marker's 16-bit length counts its own two bytes, which leaves 65533. The header takes 29,
    // with the closing zero that sizeof includes and the format requires, so a packet of up to
    // 65504 bytes fits.
    if (!xmp.empty() && xmp.size() + sizeof kXMPHeader > 65533) return std::nullopt;

    // This vector and the marker are made before setjmp, so the error path's return still destroys
    // them properly.
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.width) * (grey ? 1 : 3));
    std::vector<uint8_t> marker;
    if (!xmp.empty()) {
        marker.assign(kXMPHeader, kXMPHeader + sizeof kXMPHeader);
        marker.insert(marker.end(), xmp.begin(), xmp.end());
    }
    jpeg_compress_struct info{};
    jpeg::ErrorManager errors{};
    // Set before jpeg_create_compress, which can already report an error through it.
    info.err = jpeg::errorsInto(errors);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Nothing with a destructor is created between here and the end of the compressor.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return std::nullopt;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(bitmap.width);
    info.image_height = static_cast<JDIMENSION>(bitmap.height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    if (!marker.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, marker.data(), static_cast<unsigned int>(marker.size()));
    const int step = bitmap.components;
    while (info.next_scanline < info.image_height) {
        const uint8_t* src = bitmap.row(static_cast<int>(info.next_scanline));
        if (grey) {
            std::memcpy(row.data(), src, row.size());
        } else {
            // Takes the first three bytes of each pixel; with four components the step of 4 skips
            // the last.
            for (int x = 0; x < bitmap.width; ++x) std::memcpy(&row[size_t(x) * 3], src + size_t(x) * step, 3);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

}  // namespace zendry::platform
