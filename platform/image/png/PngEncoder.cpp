#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/image/ImageEncoding.hpp"
#include "platform/image/png/PngDetail.hpp"
#include "platform/process/NewFile.hpp"

namespace zendry::platform {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool writeAll(png::WriteHandle& h, FILE* file, const Bitmap& b, png_bytepp rows, int colourType, bool dropPadding,
              const std::vector<uint8_t>* icc, const char* iccName, bool srgb, PNGEffort effort) {
    if (setjmp(png_jmpbuf(h.png))) return false;
    png_init_io(h.png, file);
    if (effort == PNGEffort::fast) png_set_compression_level(h.png, 1);
    if (effort == PNGEffort::stored) {
        png_set_compression_level(h.png, 0);
        png_set_filter(h.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(h.png, h.info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height),
                 b.bitsPerComponent, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (srgb) {
        png_set_sRGB(h.png, h.info, PNG_sRGB_INTENT_PERCEPTUAL);
    } else if (icc) {
        png_set_iCCP(h.png, h.info, iccName, PNG_COMPRESSION_TYPE_BASE, icc->data(), static_cast<png_uint_32>(icc->size()));
    }
    png_write_info(h.png, h.info);
    if (dropPadding) png_set_filler(h.png, 0, PNG_FILLER_AFTER);
    if (b.bitsPerComponent == 16) png_set_swap(h.png);
    png_write_image(h.png, rows);
    png_write_end(h.png, h.info);
    return true;
}

}  // namespace

EncodeStatus writePNG(const Bitmap& b, const std::filesystem::path& path, PNGEffort effort) {
    if (b.width < 1 || b.height < 1 || b.isFloat || (b.bitsPerComponent != 8 && b.bitsPerComponent != 16))
        return EncodeStatus::failed;
    const bool padded = b.alpha == AlphaKind::skipped;
    const int colour = b.components - (b.alpha == AlphaKind::none ? 0 : 1);
    if (b.alpha == AlphaKind::premultiplied || b.alpha == AlphaKind::alphaOnly) return EncodeStatus::failed;
    int colourType;
    if (colour == 1) {
        colourType = b.hasAlpha() ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    } else if (colour == 3) {
        colourType = b.hasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    } else {
        return EncodeStatus::failed;
    }
    if (padded && colour != 3) return EncodeStatus::failed;
    const std::vector<uint8_t>* icc = nullptr;
    bool srgb = false;
    std::string name = "ICC profile";
    if (b.colour && !b.colour->icc.empty()) {
        if (b.colour->icc == ColourSpace::sRGBProfileData()) {
            srgb = true;
        } else {
            icc = &b.colour->icc;
            const std::string d = b.colour->profileDescription();
            // An iCCP name is 1 to 79 Latin-1 characters.
            if (!d.empty()) name = d.substr(0, 79);
        }
    }
    png::WriteHandle h;
    if (!h.info) return EncodeStatus::encoderUnavailable;
    png_set_user_limits(h.png, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
    std::vector<png_bytep> rows(static_cast<size_t>(b.height));
    for (int y = 0; y < b.height; ++y) rows[y] = const_cast<png_bytep>(b.row(y));
    bool ok;
    {
        // The stream's own buffer is one file-system block: a large image would take thousands of writes.
        constexpr size_t bufferBytes = size_t{1} << 20;
        const auto buffer = std::make_unique_for_overwrite<char[]>(bufferBytes);
        std::unique_ptr<FILE, FileCloser> file(createNewStream(path));
        if (!file) return EncodeStatus::failed;
        std::setvbuf(file.get(), buffer.get(), _IOFBF, bufferBytes);
        ok = writeAll(h, file.get(), b, rows.data(), colourType, padded, icc, name.c_str(), srgb, effort);
        ok = (std::fflush(file.get()) == 0) && ok;
        ok = (std::fclose(file.release()) == 0) && ok;
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return EncodeStatus::failed;
    }
    return EncodeStatus::written;
}

}  // namespace zendry::platform
