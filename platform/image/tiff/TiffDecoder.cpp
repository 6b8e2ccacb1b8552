/*
 * Decodes TIFF files held in memory through libtiff, which reads them by way of the small
 * callbacks below. imageCount, properties and decode each open a Reader of their own, so no
 * libtiff state passes between them. layoutOf gathers the tags into a Layout; properties reports
 * from it, and decode uses it to choose between copying scanlines at their stored depth and
 * letting libtiff convert to 8 bits. Both ways keep the stored row order and leave turning the
 * image to whoever reads the orientation.
 */
#include <cstdarg>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "platform/image/ImageFormatTable.hpp"

namespace zendry::platform {

namespace {

// `at` may lie beyond the end after a seek; readProc then delivers nothing.
struct MemoryFile {
    Bytes bytes;
    uint64_t at = 0;
};

// Gives fewer bytes than asked at the end: with 100 bytes and `at` 90, a request for 20 gets 10
// and the next gets 0. The range test also keeps the subtraction from wrapping.
tmsize_t readProc(thandle_t h, void* out, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->at >= f->bytes.size()) return 0;
    const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), f->bytes.size() - f->at);
    std::memcpy(out, f->bytes.data() + f->at, take);
    f->at += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET leaves the base at 0. The offset is unsigned, so a step back relies on wrap-around: -8
// from the end of 100 bytes comes out as 92.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = f->at;
    if (whence == SEEK_END) base = f->bytes.size();
    f->at = base + offset;
    return f->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// A non-zero answer tells libtiff that the message is dealt with, so the global handler is not
// called as well.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns a libtiff reader over memory, with its messages silenced per handle (no global handler).
class Reader {
public:
    explicit Reader(Bytes b) : file_{b} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        // Caps one allocation inside libtiff at 512 MiB, so that a huge size claimed by a tag
        // fails instead of being attempted.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, 512 * 1024 * 1024);
        // The "m" turns memory mapping off, which is why the two mapping callbacks can be null.
        // libtiff keeps the address of `file_`, so a Reader must not be copied or moved.
        tiff = TIFFClientOpenExt("memory", "rm", &file_, readProc, writeProc, seekProc, closeProc, sizeProc, nullptr,
                                 nullptr, options);
        // libtiff has taken over the settings by now, and the options are freed whether or not the
        // open succeeded. On failure `tiff` stays null, which callers test.
        TIFFOpenOptionsFree(options);
    }
    ~Reader() {
        if (tiff) TIFFClose(tiff);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    TIFF* tiff = nullptr;

private:
    MemoryFile file_;
};

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t extraCount = 0;
    uint16_t extraKind = EXTRASAMPLE_UNSPECIFIED;
    // 0 means that the file has no orientation tag.
    uint16_t orientation = 0;
    uint16_t inkSet = INKSET_CMYK;
    bool tiled = false;
    std::vector<uint8_t> icc;
};

// A tag that is absent leaves its field alone or gets the TIFF default, so the initial values in
// Layout matter.
Layout layoutOf(TIFF* t) {
    Layout l;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    // Without a photometric tag the sample count decides: three or more are taken as RGB, fewer as
    // grey.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t* kinds = nullptr;
    // The list belongs to libtiff. Only its first entry is kept, so alpha is recognised only as
    // the first extra sample.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &l.extraCount, &kinds) && l.extraCount > 0 && kinds) l.extraKind = kinds[0];
    uint16_t o = 0;
    if (TIFFGetField(t, TIFFTAG_ORIENTATION, &o)) l.orientation = o;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &l.inkSet);
    l.tiled = TIFFIsTiled(t) != 0;
    uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &data) && data && n > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        // Copied because libtiff owns `data` and frees it with the handle.
        l.icc.assign(p, p + n);
        // TIFF writers pad the profile to an even length (some by more); the profile is what its header says.
        if (n >= 128) {
            // The profile's first four bytes are its size, high byte first: 00 00 0C 48 is 3144,
            // so a tag of 3146 bytes is cut to 3144. A declared size below the 128-byte header, or
            // beyond the data, changes nothing.
            const uint32_t declared = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            if (declared >= 128 && declared < n) l.icc.resize(declared);
        }
    }
    return l;
}

ColourModel modelOf(const Layout& l) {
    switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            return ColourModel::grey;
        case PHOTOMETRIC_PALETTE:
            return ColourModel::indexed;
        case PHOTOMETRIC_SEPARATED:
            return ColourModel::cmyk;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
            return ColourModel::lab;
        default:
            return ColourModel::rgb;
    }
}

bool hasAlpha(const Layout& l) {
    return l.extraCount > 0 && (l.extraKind == EXTRASAMPLE_ASSOCALPHA || l.extraKind == EXTRASAMPLE_UNASSALPHA);
}

class TiffDecoder final : public ImageDecoder {
public:
    explicit TiffDecoder(Bytes b) : bytes_(b) {}

    int imageCount() override {
        Reader r(bytes_);
        if (!r.tiff) return 0;
        return static_cast<int>(TIFFNumberOfDirectories(r.tiff));
    }

    ImageProperties properties() override {
        ImageProperties p;
        Reader r(bytes_);
        if (!r.tiff) return p;
        const Layout l = layoutOf(r.tiff);
        // A size outside 1 to kMaxSide is left unset, while the other facts are still reported.
        if (l.width > 0 && l.height > 0 && l.width <= kMaxSide && l.height <= kMaxSide) {
            p.pixelWidth = l.width;
            p.pixelHeight = l.height;
        }
        p.depth = l.bits;
        if (l.orientation) p.orientation = l.orientation;
        p.hasAlpha = hasAlpha(l);
        p.colourModel = modelOf(l);
        // A profile without a readable description gives an empty name.
        if (!l.icc.empty()) p.profileName = iccDescription(l.icc).value_or(std::string());
        return p;
    }

    // Reads the first directory only, the one libtiff is on after opening. The size is checked
    // before any pixel memory is asked for.
    std::optional<Bitmap> decode() override {
        Reader r(bytes_);
        if (!r.tiff) return std::nullopt;
        const Layout l = layoutOf(r.tiff);
        if (!decodableSize(l.width, l.height)) return std::nullopt;
        ColourSpace colour;
        colour.model = modelOf(l);
        colour.icc = l.icc;
        // libtiff's RGBA reader looks palette entries up, so the pixels come out as RGB although
        // the model still says indexed.
        if (colour.model == ColourModel::indexed) colour.base = ColourModel::rgb;
        // Deep, float, CMYK and Lab samples are read as they are, so that their facts survive;
        // everything else goes through libtiff's RGBA reader.
        const bool direct = !l.tiled && l.planar == PLANARCONFIG_CONTIG &&
                            ((l.bits == 16 && l.format == SAMPLEFORMAT_UINT) || (l.bits == 32 && l.format == SAMPLEFORMAT_IEEEFP) ||
                             (l.bits == 8 && (colour.model == ColourModel::cmyk || colour.model == ColourModel::lab))) &&
                            colour.model != ColourModel::indexed;
        if (direct) return readDirect(r.tiff, l, colour);
        return readRGBA(r.tiff, l, colour);
    }

    std::string libraryVersion() const override {
        const char* v = TIFFGetVersion();
        // libtiff's version text runs over several lines; the first one names the version.
        const char* end = std::strchr(v, '\n');
        return end ? std::string(v, end) : std::string(v);
    }

private:
    static std::optional<Bitmap> readDirect(TIFF* t, const Layout& l, const ColourSpace& colour) {
        if (l.samples < 1 || l.samples > 8) return std::nullopt;
        const bool alpha = hasAlpha(l);
        Bitmap b = Bitmap::make(static_cast<int>(l.width), static_cast<int>(l.height), l.samples, l.bits,
                                alpha ? (l.extraKind == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::premultiplied : AlphaKind::straight)
                                      : (l.extraCount > 0 ? AlphaKind::skipped : AlphaKind::none),
                                colour, l.format == SAMPLEFORMAT_IEEEFP);
        // TIFFReadScanline is given no buffer size, so a row must be exactly one scanline long:
        // 100 pixels of three 16-bit samples need 600 bytes in both.
        if (static_cast<uint64_t>(TIFFScanlineSize64(t)) != b.bytesPerRow) return std::nullopt;
        // Rows are read in ascending order because compressed strips decode forwards. One
        // unreadable row gives up the image.
        for (uint32_t y = 0; y < l.height; ++y)
            if (TIFFReadScanline(t, b.row(static_cast<int>(y)), y, 0) < 0) return std::nullopt;
        return b;
    }

    static std::optional<Bitmap> readRGBA(TIFF* t, const Layout& l, const ColourSpace& colour) {
        // libtiff writes its reason for refusing here and counts on room for 1024 characters; the
        // text is not used.
        char message[1024] = {};
        if (!TIFFRGBAImageOK(t, message)) return std::nullopt;
        TIFFRGBAImage image;
        // The 0 asks libtiff to carry on past read errors, so a damaged file may still give an
        // image.
        if (!TIFFRGBAImageBegin(&image, t, 0, message)) return std::nullopt;
        // Keep the stored row order: the orientation is reported, not applied.
        image.req_orientation = image.orientation;
        const bool alpha = hasAlpha(l);
        const bool grey = colour.model == ColourModel::grey;
        std::optional<Bitmap> out;
        {
            // Four bytes per pixel whatever the output needs. The product is taken in size_t,
            // since 40000 by 40000 pixels make 6.4 billion bytes, too many for 32 bits.
            PixelMemory raster(size_t(l.width) * l.height * 4);
            const bool ok = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(raster.data()), l.width, l.height) != 0;
            // Comes before the test of `ok` so that libtiff's image state is released on failure
            // too.
            TIFFRGBAImageEnd(&image);
            if (!ok) return std::nullopt;
            const int comps = (grey ? 1 : 3) + (alpha ? 1 : 0);
            Bitmap b = Bitmap::make(static_cast<int>(l.width), static_cast<int>(l.height), comps, 8,
                                    alpha ? (l.extraKind == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::premultiplied : AlphaKind::straight)
                                          : AlphaKind::none,
                                    colour);
            for (uint32_t y = 0; y < l.height; ++y) {
                const uint8_t* in = raster.data() + size_t(y) * l.width * 4;
                uint8_t* o = b.row(static_cast<int>(y));
                for (uint32_t x = 0; x < l.width; ++x) {
                    // libtiff packs red into the lowest byte of each 32-bit pixel, which on a
                    // little-endian machine puts the bytes in the order R, G, B, A. For grey the
                    // three colours are equal, so the first is enough.
                    const uint8_t* px = in + size_t(x) * 4;
                    uint8_t* q = o + size_t(x) * comps;
                    if (grey) {
                        q[0] = px[0];
                    } else {
                        q[0] = px[0];
                        q[1] = px[1];
                        q[2] = px[2];
                    }
                    if (alpha) q[comps - 1] = px[3];
                }
            }
            out = std::move(b);
        }
        return out;
    }

    Bytes bytes_;
};

}  // namespace

std::unique_ptr<ImageDecoder> detail::makeTiffDecoder(Bytes b) { return std::make_unique<TiffDecoder>(b); }

}  // namespace zendry::platform
