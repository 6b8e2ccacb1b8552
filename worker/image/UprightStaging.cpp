/*
 * Turns images upright, by pixel operations, by a lossless jpegtran run, or by rewriting a whole
 * working copy as PNG. Staging first identifies the format, then refuses on page count,
 * dimensions, pixel total and damage, and only then decodes. The accepted image is prepared as an
 * upright PNG that replaces the working copy as the very last step.
 */
#include "worker/image/UprightStaging.hpp"

#include <string>
#include <vector>

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageSource.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/image/ColourChecks.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/PreparedSource.hpp"

namespace zendry {

namespace {
}

void orientPixels(platform::PixelView src, platform::PixelView dst, int orientation, int components) {
    if (components != 1 && components != 2 && components != 4) throw ZendryError(ErrorCode::uprightTurnFailed);
    // Orientations outside 1 to 8 count as upright and end in the plain copy below.
    if (orientation < 1 || orientation > 8) orientation = 1;
    // Orientations 5 to 8 include a quarter turn, so width and height change places: a 400 by 300
    // source needs a 300 by 400 destination.
    const bool swap = orientation >= 5;
    const int wantW = swap ? src.height : src.width;
    const int wantH = swap ? src.width : src.height;
    const size_t rowBytes = static_cast<size_t>(dst.width) * components;
    // Rows may be longer than their pixels need, so strides are checked as minimums, while the
    // dimensions must match exactly.
    if (!src.data || !dst.data || dst.width != wantW || dst.height != wantH || dst.bytesPerRow < rowBytes ||
        src.bytesPerRow < static_cast<size_t>(src.width) * components)
        throw ZendryError(ErrorCode::uprightTurnFailed);
    using namespace platform::pixelops;
    switch (orientation) {
        case 2: return mirrorLeftRight(src, dst, components);
        case 3: return rotate180(src, dst, components);
        case 4: return mirrorTopBottom(src, dst, components);
        case 6: return rotateClockwise(src, dst, components);
        case 8: return rotateCounterClockwise(src, dst, components);
        case 5:
        case 7: {
            // A quarter turn into a store of the destination's geometry, then a mirror.
            MappedPixels temporary(static_cast<size_t>(dst.height) * dst.bytesPerRow);
            const platform::PixelView turned{temporary.data(), dst.width, dst.height, dst.bytesPerRow};
            rotateClockwise(src, turned, components);
            // The clockwise turn moves (x, y) to (h-1-y, x), where h is the source height.
            // Mirroring left to right then gives (y, x), the transpose that 5 asks for; mirroring
            // top to bottom gives the transverse for 7.
            if (orientation == 5) return mirrorLeftRight(turned, dst, components);
            return mirrorTopBottom(turned, dst, components);
        }
        default: return copy(src, dst, components);
    }
}

std::optional<std::filesystem::path> rotateJPEGLossless(const StagingContext& context, int orientation) {
    std::vector<std::string> words;
    switch (orientation) {
        case 2: words = {"-flip", "horizontal"}; break;
        case 3: words = {"-rotate", "180"}; break;
        case 4: words = {"-flip", "vertical"}; break;
        case 5: words = {"-transpose"}; break;
        case 6: words = {"-rotate", "90"}; break;
        case 7: words = {"-transverse"}; break;
        case 8: words = {"-rotate", "270"}; break;
        default: return std::nullopt;
    }
    const std::filesystem::path output = context.file("rotated-source.jpg");
    // Copying only the ICC profile drops the EXIF orientation, so a reader will not turn the
    // result a second time. With -perfect, jpegtran fails instead of leaving untransformed edge
    // blocks.
    std::vector<std::string> arguments = {"-copy", "icc", "-perfect"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    arguments.insert(arguments.end(), {"-outfile", output.string(), context.workingCopy.string()});
    if (jpegtoolstatus::succeeded(context.runNamedTool("jpegtran", arguments), context.workingCopy)) return output;
    // A failed run may leave a partial output behind. The error_code overload keeps a failed
    // removal from throwing, so the caller still gets nullopt.
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return std::nullopt;
}

std::optional<LegacyRaster> stageUpright(const StagingContext& context) {
    std::optional<platform::ImageSource> source = platform::ImageSource::open(context.workingCopy);
    // Nullopt means the file is not one of the kinds handled here, whereas a recognised kind that
    // cannot be accepted throws.
    if (!source || source->typeIdentifier().empty()) return std::nullopt;
    const std::optional<LegacyRaster> kind = legacyraster::fromUTI(std::string(source->typeIdentifier()));
    if (!kind) return std::nullopt;

    const int count = source->imageCount();
    if (count < 1) throw ZendryError(refusals::unreadableImage());
    if (count > 1) throw ZendryError(*kind == LegacyRaster::tiff ? refusals::multiPageTIFF() : refusals::animatedImage());

    const platform::ImageProperties& properties = source->properties();
    if (!properties.pixelWidth || !properties.pixelHeight || *properties.pixelWidth < 1 || *properties.pixelHeight < 1) {
        // The run's refusal never returns; if it ever did, nothing would be rewritten.
        if (!context.sourceDimensions) throw ZendryError(refusals::unknownDimensions());
        context.sourceDimensions();
        return kind;
    }
    const int64_t width = *properties.pixelWidth;
    const int64_t height = *properties.pixelHeight;
    const std::string title = legacyraster::title(*kind);
    // This test precedes createImage, so an oversized picture is refused before its pixels are
    // decoded. 8000 by 5000 is exactly 40,000,000 and passes; 8000 by 5001 does not.
    if (width * height > kLegacyRasterPixelCeiling)
        throw ZendryError(refusals::tooManyPixels(width, height, title, kLegacyRasterMegapixels));

    if (legacyraster::isIncomplete(context.workingCopy, *kind)) throw ZendryError(refusals::damaged(title));
    std::optional<platform::Bitmap> image = source->createImage();
    // The image is dereferenced straight after this, so refuseUndecodable has to throw.
    if (!image) refuseUndecodable(properties, title);
    checkColourMode(*image);

    const int orientation = platform::uprightOrientation(properties.orientation);
    // The upright PNG becomes the working copy, which may itself be published: full effort.
    PreparedSource prepared =
        prepareSource(context, *image, orientation, false, std::nullopt, std::nullopt, platform::PNGEffort::standard);
    const std::optional<std::filesystem::path> png = pngURL(prepared);
    if (!png) throw ZendryError(ErrorCode::uprightStagingFailed);
    // The working copy keeps its name (source-copy.gif now holds PNG data); this is the last step,
    // so a failure before it leaves the copy as it was.
    replaceItem(context.workingCopy, *png);
    return kind;
}

// The qualified name is needed: inside this member, a plain stageUpright would find the member
// itself.
std::optional<LegacyRaster> Compressor::stageUpright() { return zendry::stageUpright(stagingContext(*this)); }

}  // namespace zendry
