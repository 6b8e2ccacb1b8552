// The HEIF and AVIF libraries, with the HEVC and AV1 codecs behind them, take longer to map and relocate
// at start-up than everything else a program of ours links (about 10 ms), and most runs of the worker never
// touch them; the TIFF library, with its own compression libraries, costs another 1.5 ms for the few TIFF
// sources. Each of their functions that our code calls is defined here as a stub that opens the library
// by its versioned name on first use and forwards the call; the program then carries no link to them.
// The stubs are hidden: the libraries' own calls to themselves never land here.
#include <dlfcn.h>

#include <cstdarg>

#include <mutex>
#include <stdexcept>
#include <string>

#pragma GCC visibility push(hidden)
#include <avif/avif.h>
#include <libheif/heif.h>
#include <tiffio.h>
#pragma GCC visibility pop

namespace {

// One library that is opened late. The flag can be neither copied nor moved, so neither can this
// type, and symbol() takes it by reference. No destructor closes the handle: the stubs keep
// function pointers into the library in static variables, and those must stay valid until the
// process ends.
struct DeferredLibrary {
    explicit DeferredLibrary(const char* soname) : name(soname) {}
    const char* name;
    // Written inside the call_once in symbol() and read there only after it, so threads need no
    // further lock. Null afterwards means that the library did not open.
    void* handle = nullptr;
    std::once_flag opened;
};

// The number at the end of each soname is the ABI version and has to agree with the headers this
// program is compiled against. Structures such as avifRGBImage, heif_error and TIFFRGBAImage are
// laid out by those headers and shared with the opened library, so a soname raised without its
// headers could leave the two sides disagreeing about the fields. The variable names matter too:
// DEFERRED builds them from its first argument, avif giving avifLibrary.
DeferredLibrary avifLibrary{"libavif.so.15"};
DeferredLibrary heifLibrary{"libheif.so.1"};
DeferredLibrary tiffLibrary{"libtiff.so.6"};

// Gives the address of one function, opening its library on the first request. It returns a usable
// address or throws, never null, so the stubs call the result unchecked. dlsym searches through
// the handle rather than the program's global names, and so finds the library's function and not
// the stub of the same name.
void* symbol(DeferredLibrary& library, const char* name) {
    // Threads that arrive together wait here until the first has finished dlopen, then all see the
    // handle. RTLD_NOW binds the library's functions at once, so an unresolved one fails here and
    // not in the middle of a decode; RTLD_LOCAL keeps its names from serving libraries loaded
    // later. A failed dlopen returns null instead of throwing, which still completes the flag: the
    // opening is not tried again in this process.
    std::call_once(library.opened, [&library] { library.handle = ::dlopen(library.name, RTLD_NOW | RTLD_LOCAL); });
    void* found = library.handle ? ::dlsym(library.handle, name) : nullptr;
    // One message covers both a library that did not open and one that lacks the function. With
    // libavif absent, avifDecoderCreate throws "The system couldn't load avifDecoderCreate from
    // libavif.so.15." Callers of these C functions can therefore meet a C++ exception beside the
    // usual error codes.
    if (!found) throw std::runtime_error(std::string("The system couldn't load ") + name + " from " + library.name + ".");
    return found;
}

}  // namespace

// Defines one stub. DEFERRED(heif, void, heif_context_free, (struct heif_context* a0), (a0)) looks
// up "heif_context_free" in heifLibrary and ends in real(a0). The parentheses around the two lists
// keep their commas from splitting the macro's arguments. The static pointer is set under the
// language's own guard on the first call, so later calls skip the lookup; when symbol() throws,
// the pointer stays unset and the next call asks again. The return also serves void functions, as
// C++ allows a void expression there.
#define DEFERRED(library, result, name, parameters, arguments)                                         \
    extern "C" result name parameters {                                                                 \
        static const auto real = reinterpret_cast<decltype(&name)>(symbol(library##Library, #name)); \
        return real arguments;                                                                          \
    }

// Each entry repeats the signature from the library's header, and the last list names the
// parameters in the same order. The compiler rejects a signature that conflicts with the header,
// but two arguments of one type swapped in the last list would go through unnoticed, such as width
// and height in heif_image_create. A function newly called from our code needs an entry, because
// the program has no link to the library that could supply it.
DEFERRED(avif, avifDecoder *, avifDecoderCreate, (void), ())
DEFERRED(avif, void, avifDecoderDestroy, (avifDecoder * decoder), (decoder))
DEFERRED(avif, avifResult, avifDecoderNextImage, (avifDecoder * decoder), (decoder))
DEFERRED(avif, avifResult, avifDecoderParse, (avifDecoder * decoder), (decoder))
DEFERRED(avif, avifResult, avifDecoderSetIOMemory, (avifDecoder * decoder, const uint8_t * data, size_t size), (decoder, data, size))
DEFERRED(avif, avifResult, avifImageYUVToRGB, (const avifImage * image, avifRGBImage * rgb), (image, rgb))
DEFERRED(avif, avifImage *, avifImageCreateEmpty, (void), ())
DEFERRED(avif, void, avifImageDestroy, (avifImage * image), (image))
DEFERRED(avif, avifResult, avifImageSetViewRect, (avifImage * dstImage, const avifImage * srcImage, const avifCropRect * rect), (dstImage, srcImage, rect))
DEFERRED(avif, void, avifRGBImageSetDefaults, (avifRGBImage * rgb, const avifImage * image), (rgb, image))
DEFERRED(avif, const char *, avifVersion, (void), ())
DEFERRED(heif, struct heif_context*, heif_context_alloc, (void), ())
DEFERRED(heif, struct heif_error, heif_context_encode_image, (struct heif_context* a0, const struct heif_image* image, struct heif_encoder* encoder, const struct heif_encoding_options* options, struct heif_image_handle** out_image_handle), (a0, image, encoder, options, out_image_handle))
DEFERRED(heif, void, heif_context_free, (struct heif_context* a0), (a0))
DEFERRED(heif, struct heif_error, heif_context_get_encoder_for_format, (struct heif_context* context, enum heif_compression_format format, struct heif_encoder** a2), (context, format, a2))
DEFERRED(heif, int, heif_context_get_number_of_top_level_images, (struct heif_context* ctx), (ctx))
DEFERRED(heif, struct heif_error, heif_context_get_primary_image_handle, (struct heif_context* ctx, struct heif_image_handle** a1), (ctx, a1))
DEFERRED(heif, struct heif_error, heif_context_read_from_memory_without_copy, (struct heif_context* a0, const void* mem, size_t size, const struct heif_reading_options* a3), (a0, mem, size, a3))
DEFERRED(heif, void, heif_context_set_maximum_image_size_limit, (struct heif_context* ctx, int maximum_width), (ctx, maximum_width))
DEFERRED(heif, struct heif_error, heif_context_write, (struct heif_context* a0, struct heif_writer* writer, void* userdata), (a0, writer, userdata))
DEFERRED(heif, struct heif_error, heif_decode_image, (const struct heif_image_handle* in_handle, struct heif_image** out_img, enum heif_colorspace colorspace, enum heif_chroma chroma, const struct heif_decoding_options* options), (in_handle, out_img, colorspace, chroma, options))
DEFERRED(heif, struct heif_decoding_options*, heif_decoding_options_alloc, (void), ())
DEFERRED(heif, void, heif_decoding_options_free, (struct heif_decoding_options* a0), (a0))
DEFERRED(heif, void, heif_encoder_release, (struct heif_encoder* a0), (a0))
DEFERRED(heif, struct heif_error, heif_encoder_set_lossless, (struct heif_encoder* a0, int enable), (a0, enable))
DEFERRED(heif, struct heif_error, heif_encoder_set_lossy_quality, (struct heif_encoder* a0, int quality), (a0, quality))
DEFERRED(heif, const char*, heif_get_version, (void), ())
DEFERRED(heif, struct heif_error, heif_image_add_plane, (struct heif_image* image, enum heif_channel channel, int width, int height, int bit_depth), (image, channel, width, height, bit_depth))
DEFERRED(heif, struct heif_error, heif_image_create, (int width, int height, enum heif_colorspace colorspace, enum heif_chroma chroma, struct heif_image** out_image), (width, height, colorspace, chroma, out_image))
DEFERRED(heif, int, heif_image_get_bits_per_pixel_range, (const struct heif_image* a0, enum heif_channel channel), (a0, channel))
DEFERRED(heif, enum heif_colorspace, heif_image_get_colorspace, (const struct heif_image* a0), (a0))
DEFERRED(heif, int, heif_image_get_height, (const struct heif_image* a0, enum heif_channel channel), (a0, channel))
DEFERRED(heif, uint8_t*, heif_image_get_plane, (struct heif_image* a0, enum heif_channel channel, int* out_stride), (a0, channel, out_stride))
DEFERRED(heif, const uint8_t*, heif_image_get_plane_readonly, (const struct heif_image* a0, enum heif_channel channel, int* out_stride), (a0, channel, out_stride))
DEFERRED(heif, int, heif_image_get_width, (const struct heif_image* a0, enum heif_channel channel), (a0, channel))
DEFERRED(heif, void, heif_image_handle_free_auxiliary_types, (const struct heif_image_handle* handle, const char** out_type), (handle, out_type))
DEFERRED(heif, struct heif_error, heif_image_handle_get_auxiliary_image_handle, (const struct heif_image_handle* main_image_handle, heif_item_id auxiliary_id, struct heif_image_handle** out_auxiliary_handle), (main_image_handle, auxiliary_id, out_auxiliary_handle))
DEFERRED(heif, struct heif_error, heif_image_handle_get_auxiliary_type, (const struct heif_image_handle* handle, const char** out_type), (handle, out_type))
DEFERRED(heif, int, heif_image_handle_get_height, (const struct heif_image_handle* handle), (handle))
DEFERRED(heif, int, heif_image_handle_get_list_of_auxiliary_image_IDs, (const struct heif_image_handle* handle, int aux_filter, heif_item_id* ids, int count), (handle, aux_filter, ids, count))
DEFERRED(heif, int, heif_image_handle_get_list_of_metadata_block_IDs, (const struct heif_image_handle* handle, const char* type_filter, heif_item_id* ids, int count), (handle, type_filter, ids, count))
DEFERRED(heif, int, heif_image_handle_get_luma_bits_per_pixel, (const struct heif_image_handle* a0), (a0))
DEFERRED(heif, struct heif_error, heif_image_handle_get_metadata, (const struct heif_image_handle* handle, heif_item_id metadata_id, void* out_data), (handle, metadata_id, out_data))
DEFERRED(heif, const char*, heif_image_handle_get_metadata_content_type, (const struct heif_image_handle* handle, heif_item_id metadata_id), (handle, metadata_id))
DEFERRED(heif, size_t, heif_image_handle_get_metadata_size, (const struct heif_image_handle* handle, heif_item_id metadata_id), (handle, metadata_id))
DEFERRED(heif, struct heif_error, heif_image_handle_get_nclx_color_profile, (const struct heif_image_handle* handle, struct heif_color_profile_nclx** out_data), (handle, out_data))
DEFERRED(heif, int, heif_image_handle_get_number_of_auxiliary_images, (const struct heif_image_handle* handle, int aux_filter), (handle, aux_filter))
DEFERRED(heif, int, heif_image_handle_get_number_of_metadata_blocks, (const struct heif_image_handle* handle, const char* type_filter), (handle, type_filter))
DEFERRED(heif, struct heif_error, heif_image_handle_get_raw_color_profile, (const struct heif_image_handle* handle, void* out_data), (handle, out_data))
DEFERRED(heif, size_t, heif_image_handle_get_raw_color_profile_size, (const struct heif_image_handle* handle), (handle))
DEFERRED(heif, int, heif_image_handle_get_width, (const struct heif_image_handle* handle), (handle))
DEFERRED(heif, int, heif_image_handle_has_alpha_channel, (const struct heif_image_handle* a0), (a0))
DEFERRED(heif, void, heif_image_handle_release, (const struct heif_image_handle* a0), (a0))
DEFERRED(heif, void, heif_image_release, (const struct heif_image* a0), (a0))
DEFERRED(heif, struct heif_error, heif_image_set_raw_color_profile, (struct heif_image* image, const char* profile_type_fourcc_string, const void* profile_data, const size_t profile_size), (image, profile_type_fourcc_string, profile_data, profile_size))
DEFERRED(heif, void, heif_nclx_color_profile_free, (struct heif_color_profile_nclx* nclx_profile), (nclx_profile))
DEFERRED(tiff, TIFF*, TIFFClientOpenExt, (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc readProc, TIFFReadWriteProc writeProc, TIFFSeekProc seekProc, TIFFCloseProc closeProc, TIFFSizeProc sizeProc, TIFFMapFileProc mapProc, TIFFUnmapFileProc unmapProc, TIFFOpenOptions* options), (name, mode, handle, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc, options))
DEFERRED(tiff, void, TIFFClose, (TIFF* tif), (tif))
DEFERRED(tiff, const char*, TIFFGetVersion, (void), ())
DEFERRED(tiff, int, TIFFIsTiled, (TIFF* tif), (tif))
DEFERRED(tiff, tdir_t, TIFFNumberOfDirectories, (TIFF* tif), (tif))
DEFERRED(tiff, TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), ())
DEFERRED(tiff, void, TIFFOpenOptionsFree, (TIFFOpenOptions* options), (options))
DEFERRED(tiff, void, TIFFOpenOptionsSetErrorHandlerExtR, (TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data))
DEFERRED(tiff, void, TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions* options, tmsize_t limit), (options, limit))
DEFERRED(tiff, void, TIFFOpenOptionsSetWarningHandlerExtR, (TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data))
DEFERRED(tiff, void, TIFFRGBAImageEnd, (TIFFRGBAImage* image), (image))
DEFERRED(tiff, int, TIFFRGBAImageGet, (TIFFRGBAImage* image, uint32_t* raster, uint32_t width, uint32_t height), (image, raster, width, height))
DEFERRED(tiff, int, TIFFRGBAImageBegin, (TIFFRGBAImage* image, TIFF* tif, int stop, char message[1024]), (image, tif, stop, message))
DEFERRED(tiff, int, TIFFRGBAImageOK, (TIFF* tif, char message[1024]), (tif, message))
DEFERRED(tiff, int, TIFFReadScanline, (TIFF* tif, void* buffer, uint32_t row, uint16_t sample), (tif, buffer, row, sample))
DEFERRED(tiff, uint64_t, TIFFScanlineSize64, (TIFF* tif), (tif))

// The two variadic getters forward to the library's va_list forms, as the library's own do.
extern "C" int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
    // C++ offers no way to hand a C-style `...` on to another variadic function, so the lookup
    // names TIFFVGetField, which takes a va_list. decltype only reads its type from the header and
    // makes no reference that the linker would have to resolve.
    static const auto real = reinterpret_cast<decltype(&TIFFVGetField)>(symbol(tiffLibrary, "TIFFVGetField"));
    va_list arguments;
    // Comes after the lookup, which may throw: at that point no va_list is open that would need
    // its va_end.
    va_start(arguments, tag);
    // The library stores the values through the caller's pointers; the result tells whether the
    // tag was found, and is kept so that va_end runs before returning.
    const int found = real(tif, tag, arguments);
    va_end(arguments);
    return found;
}

// Takes the same path as TIFFGetField but asks the library's defaulting form, so a tag missing
// from the file can still yield its standard default.
extern "C" int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
    static const auto real =
        reinterpret_cast<decltype(&TIFFVGetFieldDefaulted)>(symbol(tiffLibrary, "TIFFVGetFieldDefaulted"));
    va_list arguments;
    va_start(arguments, tag);
    const int found = real(tif, tag, arguments);
    va_end(arguments);
    return found;
}
