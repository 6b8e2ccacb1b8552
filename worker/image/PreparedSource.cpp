/*
 * Turns an image into upright 8-bit pixels for an encoder, staged as a PNG and, when asked, as a
 * PPM too. decodeWithTool chooses the route by format: a lossless JPEG turn, a decode by dwebp,
 * avifdec or djpeg, or the pixels the caller already holds. prepareSource then converts the
 * colours, applies the orientation and writes the files. The result is a DecodedSource, which
 * names its PNG, or a RestagedSource, whose pixels are those of a working copy that has just been
 * replaced.
 */
#include "worker/image/PreparedSource.hpp"

#include <cerrno>
#include <fstream>

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/Render.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/UprightStaging.hpp"

namespace zendry {

using platform::AlphaKind;
using platform::Bitmap;
using platform::ColourModel;
using platform::ColourSpace;

namespace {

// The colour space that pixels keep without conversion: the image's own, its base when indexed.
std::optional<ColourSpace> ownSpace(const Bitmap& image) {
    if (!image.colour || !image.colour->sampleModel()) return std::nullopt;
    ColourSpace space = *image.colour;
    // An indexed image with an rgb base comes out as plain rgb with the same profile data, because
    // the pixels staged from it are direct samples, not palette indices.
    if (space.model == ColourModel::indexed) {
        space.model = *space.base;
        space.base.reset();
    }
    return space;
}

// The upright pixels as the PNG reader gives them back from the file they were just written to: the
// padding dropped, the model taken from the channels, the ICC data kept (the sRGB chunk reads as the
// sRGB profile), and no CICP, which the PNG writer does not store.
Bitmap asReadFromPNG(Bitmap upright) {
    // Alpha or padding takes one component: four with padding leave 3 colour samples, two with
    // alpha leave 1, and a lone grey sample stays 1.
    const int colour = upright.components - (upright.alpha == AlphaKind::none ? 0 : 1);
    ColourSpace space;
    space.model = colour == 1 ? ColourModel::grey : ColourModel::rgb;
    if (upright.colour) space.icc = std::move(upright.colour->icc);
    // Without padding the pixels already have the PNG's layout, so only the space is replaced.
    if (upright.alpha != AlphaKind::skipped) {
        upright.colour = std::move(space);
        return upright;
    }
    // Of the formats prepareSource chooses, only the four-component one is padded, so three
    // components remain. Rows are fetched one by one because the two bitmaps have different
    // strides.
    Bitmap packed = Bitmap::make(upright.width, upright.height, 3, 8, AlphaKind::none, std::move(space));
    for (int y = 0; y < upright.height; ++y) {
        const uint8_t* in = upright.row(y);
        uint8_t* out = packed.row(y);
        for (int x = 0; x < upright.width; ++x) {
            out[x * 3] = in[x * 4];
            out[x * 3 + 1] = in[x * 4 + 1];
            out[x * 3 + 2] = in[x * 4 + 2];
        }
    }
    return packed;
}

// Decodes the working copy afresh after it was replaced, so the pixels held in memory are those of
// the new file.
Bitmap reopenWorkingCopy(const StagingContext& context) {
    platform::ImageSource source = openImageSource(context.workingCopy);
    std::optional<Bitmap> image = source.createImage();
    if (!image) throw ZendryError(ErrorCode::outputValidationFailed);
    return std::move(*image);
}

}  // namespace

// A restaged source has no separate PNG, since its file is the working copy itself.
std::optional<std::filesystem::path> pngURL(const PreparedSource& prepared) {
    if (const auto* d = std::get_if<DecodedSource>(&prepared)) return d->png;
    return std::nullopt;
}

// The reference points into the variant, so it lasts only as long as prepared does and is not
// reassigned.
const Bitmap& preparedImage(const PreparedSource& prepared) {
    if (const auto* d = std::get_if<DecodedSource>(&prepared)) return d->image;
    return std::get<RestagedSource>(prepared).image;
}

Bitmap loadPreparedImage(const std::filesystem::path& file) {
    platform::ImageSource source = openImageSource(file);
    std::optional<Bitmap> image = source.createImage();
    if (!image) throw ZendryError(ErrorCode::outputValidationFailed);
    return std::move(*image);
}

// Converts to 16-bit sRGB first, then adds noise below one 8-bit step before cutting to 8 bits, so
// that smooth gradients do not fall into bands. The noise depends only on position and channel, so
// the same pixels give the same bytes on each run. None when the conversion fails.
std::optional<MappedPixels> convertToSRGBDithered(const Bitmap& image) {
    const ColourSpace srgb = ColourSpace::sRGB();
    std::optional<platform::PixelMemory> wide =
        platform::convertPixels(image, platform::PixelFormat{4, AlphaKind::skipped, 16}, &srgb);
    if (!wide) return std::nullopt;
    MappedPixels out(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
    const auto* in = reinterpret_cast<const uint16_t*>(wide->data());
    uint8_t* o = out.data();
    // A different salt for each channel keeps red, green and blue from sharing the same noise at a
    // pixel.
    static constexpr uint32_t salts[3] = {0u, 83'492'791u, 166'985'582u};
    for (uint32_t y = 0; y < static_cast<uint32_t>(image.height); ++y) {
        for (uint32_t x = 0; x < static_cast<uint32_t>(image.width); ++x) {
            // One index serves both buffers, as each has four samples per pixel and is read as
            // rows without padding.
            const size_t at = (size_t(y) * image.width + x) * 4;
            const uint32_t seed = (x * 73'856'093u) ^ (y * 19'349'663u);
            for (int c = 0; c < 3; ++c) {
                uint32_t h = seed ^ salts[c];
                h ^= h >> 16;
                h *= 0x7FEB352Du;
                h ^= h >> 15;
                h *= 0x846CA68Bu;
                // Folding the two halves together leaves a value from 0 to 65535, less than one
                // step of the scaled sample.
                const uint32_t noise = (h & 0xFFFFu) ^ (h >> 16);
                // The sample becomes an 8-bit level with 16 fraction bits. 32896 gives exactly 128
                // × 65536, which no noise can move; 32768 gives about 127.5, which ends as 127 or
                // 128 about equally often. 65535 gives 255 × 65536, and the largest noise still
                // leaves 255. The product needs 64 bits.
                const uint64_t scaled = uint64_t(in[at + c]) * 255u * 65536u / 65535u;
                o[at + c] = static_cast<uint8_t>((scaled + noise) >> 16);
            }
            o[at + 3] = 255;
        }
    }
    return out;
}

// The order matters: convert, turn, write the PPM, write the PNG, and only then give up the pixels
// to the result. Without convert the image keeps its own space, and an image without a readable
// one is refused.
PreparedSource prepareSource(const StagingContext& context, const Bitmap& image, int orientation, bool convert,
                             const std::optional<std::string>& profileName,
                             const std::optional<std::filesystem::path>& ppmDestination,
                             std::optional<platform::PNGEffort> effort) {
    // Only 1 to 8 are defined orientations; another value is taken as already upright.
    if (orientation < 1 || orientation > 8) orientation = 1;
    const std::optional<ColourSpace> destination = convert ? std::optional<ColourSpace>(ColourSpace::sRGB()) : ownSpace(image);
    if (!destination) throw ZendryError(ErrorCode::coloursUnreadable);
    const bool monochrome = destination->sampleModel() == ColourModel::grey;
    const bool wantsPPM = ppmDestination.has_value();
    const bool alpha = image.hasAlpha();
    // A PPM is staged from four bytes per pixel, so the one- and two-component grey formats are
    // open only when no PPM is wanted.
    platform::PixelFormat format;
    if (!wantsPPM && monochrome) {
        format = alpha ? platform::PixelFormat{2, AlphaKind::straight, 8} : platform::PixelFormat{1, AlphaKind::none, 8};
    } else if (alpha) {
        format = platform::PixelFormat{4, AlphaKind::straight, 8};
    } else if (!monochrome) {
        format = platform::PixelFormat{4, AlphaKind::skipped, 8};
    } else {
        // Four components in a grey space cannot be filled; no caller asks for it.
        throw ZendryError(ErrorCode::coloursUnreadable);
    }

    // Dithering is used only for converted pixels bound for a PPM. It returns four bytes per pixel
    // whatever the format says, which agrees with the choice above because an sRGB destination
    // also leads to four components.
    std::optional<MappedPixels> source =
        convert && wantsPPM ? convertToSRGBDithered(image) : platform::convertPixels(image, format, &*destination);
    if (!source) {
        if (profileName) throw ZendryError(refusals::profileNotConvertible(*profileName));
        throw ZendryError(ErrorCode::coloursUnreadable);
    }

    // Orientations 5 to 8 include a quarter turn, so width and height change places: 4000 × 3000
    // at orientation 6 becomes 3000 × 4000.
    const bool swap = orientation >= 5;
    const int width = swap ? image.height : image.width;
    const int height = swap ? image.width : image.height;
    const int comps = format.components;
    Bitmap upright = Bitmap::make(width, height, comps, 8, format.alpha, *destination);
    // The converted pixels are read as packed rows, while the upright bitmap brings its own
    // stride.
    orientPixels(platform::PixelView{source->data(), image.width, image.height, size_t(image.width) * comps},
                 platform::PixelView{upright.pixels.data(), width, height, upright.bytesPerRow}, orientation, comps);
    source.reset();  // the source pixels go as soon as the upright ones exist

    if (wantsPPM) stagePPM(upright.pixels.data(), upright.pixels.size(), width, height, *ppmDestination);

    const std::filesystem::path png = context.file("prepared.png");
    const platform::PNGEffort chosen = effort.value_or(platform::intermediateEffort(width, height, comps));
    // errno is read straight after the failed write, before another call can overwrite it.
    if (platform::writePNG(upright, png, chosen) != platform::EncodeStatus::written)
        throwStagingFailure(ErrorCode::uprightStagingFailed, errno);
    return DecodedSource{png, asReadFromPNG(std::move(upright))};
}

// None means that no staging was done: the image is upright already and needs no conversion, or
// its format has no case below. A profile name is what asks for conversion to sRGB, and it also
// serves in the refusal if that fails.
std::optional<PreparedSource> decodeWithTool(const StagingContext& context, ImageFormat format, const Bitmap& image,
                                             int orientation, const std::optional<std::string>& profileName) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    const bool convert = profileName.has_value();
    if (!convert && orientation == 1) return std::nullopt;

    // A lossless turn moves the JPEG data without decoding to pixels, so it cannot serve when
    // colours must change. When it gives no file, the djpeg route below takes over.
    if (format == ImageFormat::jpeg && !convert) {
        if (const std::optional<std::filesystem::path> turned = rotateJPEGLossless(context, orientation)) {
            replaceItem(context.workingCopy, *turned);
            return RestagedSource{reopenWorkingCopy(context)};
        }
    }
    const std::optional<ColourSpace> sourceSpace = ownSpace(image);

    switch (format) {
        case ImageFormat::png: {
            // The upright PNG becomes the working copy, which may itself be published: full effort.
            PreparedSource prepared = prepareSource(context, image, orientation, convert, profileName, std::nullopt,
                                                    platform::PNGEffort::standard);
            // The image in prepared already has the form the PNG reader would give, so the new
            // working copy need not be decoded again.
            replaceItem(context.workingCopy, *pngURL(prepared));
            return RestagedSource{std::move(std::get<DecodedSource>(prepared).image)};
        }
        case ImageFormat::heic:
            // No tool runs for this format: the pixels the caller decoded are staged as they are.
            return prepareSource(context, image, orientation, convert, profileName, std::nullopt);
        case ImageFormat::webp:
        case ImageFormat::avif: {
            const bool webp = format == ImageFormat::webp;
            const std::filesystem::path output = context.file(webp ? "prepare-dwebp.png" : "prepare-avifdec.png");
            // Set up before the tool runs, so a partial file from a failed decode is removed as
            // well. The pixels are in memory before the scope ends.
            RemoveOnExit cleanup{{output}};
            const int status =
                webp ? context.runNamedTool("dwebp", {context.workingCopy.string(), "-o", output.string()})
                     : context.runNamedTool("avifdec", {"--no-strict", "--depth", "8", "--png-compress", "0",
                                                         context.workingCopy.string(), output.string()});
            if (status != 0) throw ZendryError(refusals::damaged(webp ? "WebP" : "AVIF"));
            Bitmap decoded = loadPreparedImage(output);
            // The decoder's PNG carries the source's colours under the source's space.
            if (sourceSpace && decoded.colour && decoded.colour->sampleModel() == sourceSpace->sampleModel())
                decoded.colour = *sourceSpace;
            // avifdec has already applied the image's own turns and mirrors.
            const int turn = webp ? orientation : 1;
            return prepareSource(context, decoded, turn, convert, profileName, std::nullopt);
        }
        case ImageFormat::jpeg: {
            const std::filesystem::path ppm = context.file("prepare-djpeg.ppm");
            const std::filesystem::path icc = context.file("jpeg-source.icc");
            // The staged djpeg (mozjpeg 3.2) has no -icc option: the profile it would extract is the
            // source's own, written here beside the pixels.
            const int status =
                context.runNamedTool("djpeg", {"-rgb", "-outfile", ppm.string(), context.workingCopy.string()});
            RemoveOnExit cleanup{{ppm}};
            if (!jpegtoolstatus::succeeded(status, context.workingCopy)) throw ZendryError(refusals::damaged("JPEG"));
            // Without conversion this is the profile that describes the PPM's samples.
            if (image.colour && !image.colour->icc.empty()) saveNewFile(icc, image.colour->icc);
            // The decoder's output must have the pixel size of the image the caller decoded, or
            // readPPM refuses it.
            MappedPixels pixels = readPPM(ppm, image.width, image.height);
            // When converting, the pixels need their true space as the starting point. Otherwise
            // the sRGB label makes source and destination the same in prepareSource, so no colour
            // change is asked for, and the real profile stays in the file beside the pixels.
            const std::optional<ColourSpace> space = convert ? sourceSpace : std::optional<ColourSpace>(ColourSpace::sRGB());
            // djpeg was told to write RGB, so a grey or other space cannot describe these three
            // samples.
            if (!space || space->sampleModel() != ColourModel::rgb) throw ZendryError(ErrorCode::jpegStagingFailed);
            Bitmap staged = Bitmap::rgba8(image.width, image.height, AlphaKind::skipped, *space, std::move(pixels));
            // Passing a PPM path is what sends converted pixels through the dithered path.
            PreparedSource prepared =
                prepareSource(context, staged, orientation, convert, profileName, context.file("jpeg-source.ppm"));
            // The PPM now holds sRGB samples, so the profile beside it has to be the sRGB one in
            // place of the source's.
            if (convert) {
                const std::vector<uint8_t>& srgb = ColourSpace::sRGBProfileData();
                if (!srgb.empty()) saveNewFile(icc, srgb);
            }
            return prepared;
        }
    }
    return std::nullopt;
}

const std::map<std::string, std::string>& videoColourProperties() {
    // Built once, on the first call; later calls return a reference to the same map.
    static const std::map<std::string, std::string> properties = {
        {"colourPrimaries", "bt709"},
        {"transferFunction", "bt709"},
        {"yCbCrMatrix", "bt709"},
    };
    return properties;
}

}  // namespace zendry
