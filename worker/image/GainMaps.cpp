/*
 * Reads the gain maps of HEIC and JPEG pictures, turns them upright, joins one to a JPEG copy and
 * judges whether the copy brightens its highlights as the source does. readGainMaps collects the
 * maps, and linearPixels applies an hdrgm map to a small linear-light render. hdrHeadroomKept
 * compares such renders of source and copy, and joinJPEGGainMap replaces the copy only after that
 * comparison succeeds. An empty list of maps means the picture has none, while an empty optional
 * means one is there but unusable; the two lead to different answers and must not be merged.
 */
#include "worker/image/GainMaps.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/imaging/GainMapJPEG.hpp"
#include "core/imaging/HDRGainMap.hpp"
#include "platform/image/GainMapImage.hpp"
#include "platform/image/PixelMemory.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/UprightStaging.hpp"

namespace zendry {

namespace {

// Bounds the cost of a comparison: a square render takes at most 256 * 256 * 4 floats, which is 1
// MiB.
constexpr int kRenderPixels = 256;
// The length is given because the identifier ends in a zero byte that belongs to it: 28 characters
// and the zero make 29. Built from the literal alone, the view would stop before the zero and the
// packet would seem to start one byte early.
constexpr std::string_view kXMPHeader("http://ns.adobe.com/xap/1.0/\0", 29);

std::vector<uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A stream need not set errno when it fails to open, so ENOENT stands in for a zero.
    if (!in) throw PlatformError::file(errno ? errno : ENOENT, "opened", file.filename().string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw PlatformError::file(EIO, "read", file.filename().string());
    return bytes;
}

// The XMP packet of a JPEG's first XMP segment; empty when it has none.
std::vector<uint8_t> xmpPacket(std::span<const uint8_t> jpeg) {
    const auto segments = gainmapjpeg::segments(jpeg);
    if (!segments) return {};
    for (const auto& s : *segments) {
        // Exif data uses the same APP1 marker, so the marker alone does not prove XMP and the
        // identifier is compared as well.
        if (s.marker != 0xE1) continue;
        const auto length = static_cast<size_t>(s.body.upper - s.body.lower);
        // The length is tested first so that a short segment is never compared beyond its end.
        if (length < kXMPHeader.size() ||
            std::memcmp(jpeg.data() + s.body.lower, kXMPHeader.data(), kXMPHeader.size()) != 0)
            continue;
        return {jpeg.begin() + s.body.lower + static_cast<int64_t>(kXMPHeader.size()), jpeg.begin() + s.body.upper};
    }
    return {};
}

// A plain byte search without parsing, so the text counts wherever it stands in the packet.
bool mentions(std::span<const uint8_t> bytes, std::string_view text) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return all.find(text) != std::string_view::npos;
}

// Rows are copied one by one because a bitmap's rows may be padded; the result is tightly packed,
// so bytesPerRow is exactly width times bytes per pixel. Whatever has more than one component is
// labelled RGBA, which is why jpegGainMap widens three-component images to four before calling
// this.
GainMapInfo infoOf(const platform::Bitmap& b, std::vector<uint8_t> metadata) {
    GainMapInfo info;
    const auto packed = static_cast<size_t>(b.width) * static_cast<size_t>(b.bytesPerPixel());
    info.data.resize(packed * static_cast<size_t>(b.height));
    for (int y = 0; y < b.height; ++y) std::memcpy(info.data.data() + packed * size_t(y), b.row(y), packed);
    uint32_t format = gainmapformat::RGBA;
    if (b.components == 1) format = b.bitsPerComponent == 16 ? gainmapformat::L016 : gainmapformat::L008;
    info.description = GainMapDescription{b.width, b.height, static_cast<int64_t>(packed), format};
    info.metadata = std::move(metadata);
    return info;
}

// The gain map of a Multi-Picture JPEG whose second image is described in the hdrgm namespace.
std::optional<GainMap> jpegGainMap(std::span<const uint8_t> file) {
    const auto second = gainmapjpeg::secondaryImage(file);
    if (!second) return std::nullopt;
    std::vector<uint8_t> metadata = xmpPacket(*second);
    if (!mentions(metadata, gainmaptype::xmp)) return std::nullopt;
    auto source = platform::ImageSource::fromBytes(*second);
    if (!source) return std::nullopt;
    auto image = source->createImage();
    // Samples are copied as single bytes below, so only 8-bit integer images can go on.
    if (!image || image->bitsPerComponent != 8 || image->isFloat) return std::nullopt;
    if (image->components == 1) return GainMap{gainmaptype::xmp, infoOf(*image, std::move(metadata))};
    if (image->components != 3 && image->components != 4) return std::nullopt;
    // No layout code exists for three bytes a pixel, so colour maps are stored as RGBA with a
    // filler byte.
    platform::Bitmap rgba = platform::Bitmap::make(image->width, image->height, 4, 8, platform::AlphaKind::skipped,
                                                   image->colour);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            // Takes three bytes from a pixel of either three or four components; a fourth source
            // byte is dropped and replaced by 255.
            std::memcpy(rgba.row(y) + size_t(x) * 4, image->row(y) + size_t(x) * image->components, 3);
            rgba.row(y)[size_t(x) * 4 + 3] = 255;
        }
    return GainMap{gainmaptype::xmp, infoOf(rgba, std::move(metadata))};
}

// How an hdrgm gain map is applied, read from its XMP. Per-channel values and an HDR base rendition
// are forms not applied here.
struct GainMapMetadata {
    // Both limits are base-2 logarithms of the brightening: 0 multiplies light by 1, and 3
    // multiplies it by 8.
    double gainMapMin = 0;
    double gainMapMax = 0;
    double gamma = 1;
    // Added before the multiplication and taken off after it, so that black can be lifted too:
    // with both at 1/64 and a boost of 2, black becomes 4/64 - 1/64 = 3/64.
    double offsetSDR = 1.0 / 64;
    double offsetHDR = 1.0 / 64;
};

// The value of an hdrgm property as an attribute or a simple element; none when missing. An element
// holding a sequence answers with the text "sequence".
std::optional<std::string> xmpValue(std::string_view xmp, std::string_view name) {
    const std::string key = "hdrgm:" + std::string(name);
    // The search is textual and needs the literal hdrgm prefix. A hit that carries no value, such
    // as a closing tag or a longer name with the same beginning, is passed over and the search
    // resumes one character later.
    for (size_t at = xmp.find(key); at != std::string_view::npos; at = xmp.find(key, at + 1)) {
        const size_t after = at + key.size();
        if (after >= xmp.size()) break;
        // A '<' just before the name marks an element; anything else is tried as an attribute.
        if (at > 0 && xmp[at - 1] == '<') {
            // Only a bare opening tag is accepted; one with a longer name or with attributes is
            // skipped.
            if (xmp[after] != '>') continue;
            const size_t end = xmp.find('<', after + 1);
            if (end == std::string_view::npos) return std::nullopt;
            std::string_view text = xmp.substr(after + 1, end - after - 1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
            // A list holds one value per channel. The word returned here is no number, so
            // readNumber fails on it and the whole map is refused instead of being applied with a
            // default.
            if (text.empty() && xmp.substr(end).starts_with("<rdf:Seq")) return std::string("sequence");
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
            return std::string(text);
        }
        size_t p = after;
        while (p < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[p]))) ++p;
        if (p >= xmp.size() || xmp[p] != '=') continue;
        ++p;
        while (p < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[p]))) ++p;
        // Either quote may open the value, and the same one must close it.
        if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
        const size_t end = xmp.find(xmp[p], p + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // Spaces inside the quotes are kept, so a number written with a leading space is refused
        // by readNumber.
        return std::string(xmp.substr(p + 1, end - p - 1));
    }
    return std::nullopt;
}

// False when present but not a finite number.
bool readNumber(std::string_view xmp, std::string_view name, double& into) {
    const auto text = xmpValue(xmp, name);
    // A missing property is no error: the caller's variable keeps the default it came with.
    if (!text) return true;
    double value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars accepts a minus sign but not a plus, so "+1.5" is read from its second character.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up, so "1.5 2" fails. from_chars also accepts "inf" and "nan",
    // hence the test for a finite value.
    if (error != std::errc() || end != last || !std::isfinite(value)) return false;
    into = value;
    return true;
}

std::optional<GainMapMetadata> gainMapMetadata(const std::vector<uint8_t>& packet) {
    const std::string_view xmp(reinterpret_cast<const char*>(packet.data()), packet.size());
    if (xmp.find(gainmaptype::xmp) == std::string_view::npos) return std::nullopt;
    // An absent property means a standard base rendition, the only kind linearPixels can brighten.
    const auto base = xmpValue(xmp, "BaseRenditionIsHDR");
    if (base && *base != "False" && *base != "false") return std::nullopt;
    GainMapMetadata m;
    // The maximum is the one property that must be present: its default of 0 would turn the map
    // into one that brightens nothing.
    if (!xmpValue(xmp, "GainMapMax")) return std::nullopt;
    if (!readNumber(xmp, "GainMapMin", m.gainMapMin) || !readNumber(xmp, "GainMapMax", m.gainMapMax) ||
        !readNumber(xmp, "Gamma", m.gamma) || !readNumber(xmp, "OffsetSDR", m.offsetSDR) ||
        !readNumber(xmp, "OffsetHDR", m.offsetHDR))
        return std::nullopt;
    // linearPixels raises samples to 1 / gamma, so gamma must be above zero. Equal limits are
    // allowed and give one constant boost.
    if (!(m.gamma > 0) || m.gainMapMax < m.gainMapMin) return std::nullopt;
    return m;
}

// Undoes the sRGB curve, because gains multiply light and not encoded values: an encoded 0.5 is
// about 0.214 in linear light.
float linearFromSRGB(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// One channel of a gain map at a point in the render's pixel grid, bilinear, 0...1.
float sampleGainMap(const GainMapInfo& info, const GainMapDescription& d, int bytesPerPixel, int channel, double x,
                    double y) {
    // Points up to half a pixel outside the map take the value of its edge.
    const double gx = std::clamp(x, 0.0, double(d.width - 1));
    const double gy = std::clamp(y, 0.0, double(d.height - 1));
    const auto x0 = static_cast<int64_t>(gx);
    const auto y0 = static_cast<int64_t>(gy);
    // In the last column and row the second neighbour is the pixel itself, which keeps the reads
    // inside the data.
    const int64_t x1 = std::min(x0 + 1, d.width - 1);
    const int64_t y1 = std::min(y0 + 1, d.height - 1);
    const double fx = gx - double(x0);
    const double fy = gy - double(y0);
    // The two grey layouts ignore the channel, so one sample brightens red, green and blue alike.
    auto at = [&](int64_t px, int64_t py) -> double {
        const uint8_t* p = info.data.data() + py * d.bytesPerRow + px * bytesPerPixel;
        if (d.pixelFormat == gainmapformat::L016) {
            uint16_t v;
            // Copied out because the address of a 16-bit sample in a byte buffer need not be
            // aligned.
            std::memcpy(&v, p, 2);
            return v / 65535.0;
        }
        if (d.pixelFormat == gainmapformat::L008) return p[0] / 255.0;
        // Channel 0 is red, which BGRA keeps in byte 2.
        const int c = d.pixelFormat == gainmapformat::BGRA ? 2 - channel : channel;
        return p[c] / 255.0;
    };
    // Blends along x on both rows, then along y: with fx = 0.25, neighbours 0 and 1 give 0.25.
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
}

}  // namespace

std::optional<int> gainmapformat::bytesPerPixel(uint32_t format) {
    if (format == L008) return 1;
    if (format == L016) return 2;
    if (format == BGRA || format == RGBA) return 4;
    return std::nullopt;
}

std::optional<GainMapInfo> orientedGainMapInfo(const GainMapInfo& info, int orientation) {
    if (!info.description) return std::nullopt;
    const GainMapDescription& d = *info.description;
    if (d.width < 1 || d.height < 1) return std::nullopt;
    const auto bpp = gainmapformat::bytesPerPixel(d.pixelFormat);
    if (!bpp) return std::nullopt;
    // Below this ceiling the sides fit the int fields of PixelView and the area cannot overflow.
    if (d.width > platform::kMaxSide || d.height > platform::kMaxSide) return std::nullopt;
    const int64_t rowBytes = d.width * *bpp;
    if (rowBytes > d.bytesPerRow) return std::nullopt;
    // The last row needs only its pixels, not its padding: 3 x 2 pixels of L008 with 4 bytes a row
    // need 4 + 3 = 7 bytes.
    if (d.bytesPerRow * (d.height - 1) + rowBytes > static_cast<int64_t>(info.data.size())) return std::nullopt;

    // Orientations 5 to 8 include a quarter turn, so a 40 x 30 map becomes 30 x 40.
    const bool swap = orientation >= 5 && orientation <= 8;
    const int64_t width = swap ? d.height : d.width;
    const int64_t height = swap ? d.width : d.height;
    GainMapInfo turned;
    turned.data.assign(static_cast<size_t>(width * height * *bpp), 0);
    // orientPixels writes into its destination and only reads the source.
    platform::PixelView from{const_cast<uint8_t*>(info.data.data()), static_cast<int>(d.width),
                             static_cast<int>(d.height), static_cast<size_t>(d.bytesPerRow)};
    platform::PixelView to{turned.data.data(), static_cast<int>(width), static_cast<int>(height),
                           static_cast<size_t>(width * *bpp)};
    // L016 turns as two one-byte components, which keeps each sample's bytes together.
    orientPixels(from, to, orientation, *bpp);
    // The source's row padding is gone after the turn, so bytesPerRow is recomputed and not
    // carried over.
    turned.description = GainMapDescription{width, height, width * *bpp, d.pixelFormat};
    turned.metadata = info.metadata;
    return turned;
}

std::optional<std::vector<GainMap>> readGainMaps(const platform::ImageSource& source, int orientation) {
    std::vector<GainMap> stored;
    const std::string_view type = source.typeIdentifier();
    if (type == "public.heic" || type == "public.heif") {
        if (auto maps = platform::heifGainMaps(source.bytes()))
            for (auto& m : *maps) stored.push_back(GainMap{m.type, infoOf(m.pixels, std::move(m.xmp))});
    } else if (type == "public.jpeg") {
        // No map found here does not settle the matter; hasGainMap below decides between "none"
        // and "unreadable".
        if (auto map = jpegGainMap(source.bytes())) stored.push_back(std::move(*map));
    }
    // A gain map that is there but cannot be read is one whose highlights cannot be carried or measured.
    if (stored.empty() && source.hasGainMap()) return std::nullopt;
    // Upright maps are returned as they are, without the size checks of orientedGainMapInfo.
    if (orientation < 2 || orientation > 8) return stored;
    std::vector<GainMap> upright;
    for (const auto& m : stored) {
        auto turned = orientedGainMapInfo(m.info, orientation);
        // One map that cannot be turned fails the whole list, so a caller never gets a shortened
        // one.
        if (!turned) return std::nullopt;
        upright.push_back(GainMap{m.type, std::move(*turned)});
    }
    return upright;
}

std::optional<LinearPixels> linearPixels(const std::filesystem::path& file, bool hdr) {
    const auto source = platform::ImageSource::open(file);
    if (!source) return std::nullopt;
    const auto thumb = source->createThumbnail(kRenderPixels);
    if (!thumb || thumb->components != 4 || thumb->bitsPerComponent != 8) return std::nullopt;

    LinearPixels out{thumb->width, thumb->height, std::vector<float>(size_t(thumb->width) * thumb->height * 4)};
    for (int y = 0; y < thumb->height; ++y) {
        const uint8_t* row = thumb->row(y);
        for (int x = 0; x < thumb->width; ++x) {
            float* p = &out.values[(size_t(y) * thumb->width + x) * 4];
            // Without alpha the fourth byte means nothing and the pixel counts as opaque.
            const float alpha = thumb->hasAlpha() ? row[x * 4 + 3] / 255.0f : 1.0f;
            // The curve is undone before alpha is multiplied in, as the reverse order would give
            // another colour.
            for (int c = 0; c < 3; ++c) p[c] = linearFromSRGB(row[x * 4 + c] / 255.0f) * alpha;
            p[3] = alpha;
        }
    }
    // Without a gain map both renderings are equal, which lets hdrHeadroomKept see a picture with
    // no headroom.
    if (!hdr || !source->hasGainMap()) return out;

    // Only the documented hdrgm form is applied; any other gain map gives no HDR rendering at all.
    const auto maps = readGainMaps(*source, platform::uprightOrientation(source->properties().orientation));
    if (!maps) return std::nullopt;
    // A map of the heif type has no hdrgm properties to apply, so it ends in no rendering.
    const auto map = std::find_if(maps->begin(), maps->end(), [](const GainMap& m) { return m.type == gainmaptype::xmp; });
    if (map == maps->end() || !map->info.description) return std::nullopt;
    const auto metadata = gainMapMetadata(map->info.metadata);
    if (!metadata) return std::nullopt;
    const GainMapDescription& d = *map->info.description;
    const int bpp = gainmapformat::bytesPerPixel(d.pixelFormat).value_or(0);
    // An upright map arrives here unchecked, so its size is tested before sampleGainMap reads from
    // it.
    if (bpp == 0 || d.bytesPerRow * (d.height - 1) + d.width * bpp > static_cast<int64_t>(map->info.data.size()))
        return std::nullopt;

    // Map pixels per render pixel. Positions are taken at pixel centres: with a map 64 wide and a
    // render 256 wide, sx is 0.25 and x = 10 falls at 10.5 * 0.25 - 0.5 = 2.125.
    const double sx = double(d.width) / out.width;
    const double sy = double(d.height) / out.height;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            float* p = &out.values[(size_t(y) * out.width + x) * 4];
            const float alpha = p[3];
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // fail.
            if (alpha <= 0) continue;
            for (int c = 0; c < 3; ++c) {
                const double g = sampleGainMap(map->info, d, bpp, c, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5);
                const double recovery = std::pow(g, 1.0 / metadata->gamma);
                // The sample picks a point between the two limits: with gamma 1, limits 0 and 2
                // and a sample of 0.5, the boost is 1, so light doubles. A standard value of 0.5
                // then becomes (0.5 + 1/64) * 2 - 1/64 = 1.015625.
                const double logBoost = metadata->gainMapMin * (1 - recovery) + metadata->gainMapMax * recovery;
                const double standard = p[c] / alpha;
                const double bright = (standard + metadata->offsetSDR) * std::exp2(logBoost) - metadata->offsetHDR;
                // Values above 1 are kept, as they are the headroom being measured; only negative
                // ones, which the offsets can cause, are cut. Alpha is multiplied back in.
                p[c] = static_cast<float>(std::max(0.0, bright) * alpha);
            }
        }
    return out;
}

bool hdrHeadroomKept(const std::filesystem::path& source, const std::filesystem::path& copy, bool holdsGainMaps) {
    const auto sourceHDR = linearPixels(source, true);
    const auto sourceSDR = sourceHDR ? linearPixels(source, false) : std::nullopt;
    if (!sourceHDR || !sourceSDR) return !holdsGainMaps;
    // Scores the source against itself; no score means there is no headroom that could be lost.
    if (!hdrgainmap::agreement(sourceSDR->values, sourceHDR->values, sourceSDR->values, sourceHDR->values))
        return true;
    const auto copyHDR = linearPixels(copy, true);
    if (!copyHDR) return false;
    const auto copySDR = linearPixels(copy, false);
    if (!copySDR) return false;
    // The lists are compared value by value, so both renders must cover the same grid.
    if (copyHDR->width != sourceHDR->width || copyHDR->height != sourceHDR->height) return false;
    const auto score = hdrgainmap::agreement(sourceSDR->values, sourceHDR->values, copySDR->values, copyHDR->values);
    // A copy that yields no score fails, unlike the source above.
    return score && *score >= hdrgainmap::minimumAgreement;
}

// Each return of false comes before the copy is touched, so the caller still has the plain JPEG.
bool joinJPEGGainMap(const std::filesystem::path& scratch, const std::filesystem::path& workingCopy,
                     const std::vector<GainMap>& gainMaps, const std::filesystem::path& jpeg) {
    const std::filesystem::path joined = scratch / "gainmap-joined.jpg";
    // Declared before the first return so that it covers every way out. After a successful rename
    // the scratch name no longer exists and nothing is left to remove.
    struct Cleanup {
        std::filesystem::path file;
        ~Cleanup() { removeQuietly(file); }
    } cleanup{joined};

    if (gainMaps.empty()) return false;
    const GainMapInfo& info = gainMaps.front().info;
    if (!info.description) return false;
    const GainMapDescription& d = *info.description;
    const auto bpp = gainmapformat::bytesPerPixel(d.pixelFormat);
    if (!bpp || d.width < 1 || d.height < 1 || d.width > platform::kMaxSide || d.height > platform::kMaxSide ||
        d.width * *bpp > d.bytesPerRow || d.bytesPerRow * (d.height - 1) + d.width * *bpp > int64_t(info.data.size()))
        return false;

    // The gain map as a JPEG of its own: grey for one component (16-bit samples keep their high byte), RGB for four.
    const bool grey = *bpp <= 2;
    platform::Bitmap pixels = platform::Bitmap::make(
        static_cast<int>(d.width), static_cast<int>(d.height), grey ? 1 : 3, 8, platform::AlphaKind::none,
        grey ? platform::ColourSpace::grey() : platform::ColourSpace::sRGB());
    for (int64_t y = 0; y < d.height; ++y) {
        const uint8_t* from = info.data.data() + y * d.bytesPerRow;
        uint8_t* to = pixels.row(static_cast<int>(y));
        for (int64_t x = 0; x < d.width; ++x) {
            if (d.pixelFormat == gainmapformat::L008) {
                to[x] = from[x];
            } else if (d.pixelFormat == gainmapformat::L016) {
                uint16_t v;
                std::memcpy(&v, from + x * 2, 2);
                // Divides by 257 with rounding, so 0 stays 0, 65535 becomes 255 and 255 becomes 1.
                to[x] = static_cast<uint8_t>((v + 128) / 257);
            } else {
                const bool bgra = d.pixelFormat == gainmapformat::BGRA;
                // The fourth byte is left out, as JPEG stores no alpha.
                for (int c = 0; c < 3; ++c) to[x * 3 + c] = from[x * 4 + (bgra ? 2 - c : c)];
            }
        }
    }
    // The XMP packet goes into the gain map's own JPEG, which is where jpegGainMap looks for it.
    const auto second = platform::encodeJPEG(pixels, 90, info.metadata);
    if (!second) return false;

    const std::vector<uint8_t> primary = readBytes(jpeg);
    const auto together = gainmapjpeg::attaching(*second, primary);
    if (!together) return false;
    saveNewFile(joined, *together);

    {
        // The block closes the reopened file before it is measured and moved.
        const auto reopened = platform::ImageSource::open(joined);
        if (!reopened || reopened->typeIdentifier() != "public.jpeg" || !reopened->properties().pixelWidth)
            return false;
    }
    // Reads the joined file back through the same path as any other picture. Passing true means
    // that a working copy which cannot be rendered in HDR, such as one with only a heif map, is
    // refused.
    if (!hdrHeadroomKept(workingCopy, joined, true)) return false;

    std::error_code error;
    std::filesystem::remove(jpeg, error);
    // remove sets no error for a file that is already absent, so only a real failure throws.
    if (error) throw PlatformError::file(error.value(), "removed", jpeg.filename().string());
    if (std::rename(joined.c_str(), jpeg.c_str()) != 0) throw PlatformError::file(errno, "moved", joined.filename().string());
    return true;
}

}  // namespace zendry
