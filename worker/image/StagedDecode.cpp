/*
 * Runs the outside decoders on a working copy and leaves their pixels in the scratch folder as
 * files a conversion can encode from. HEIC has its own path: heif-dec writes a PNG, its log, size
 * and depth are checked, and prepareSource makes the final pixels from it. The other formats share
 * one switch that returns a path, either the working copy or convert-source.png. Each step trusts
 * the file before it only after the tool's result has been judged, so a failed decode ends in a
 * thrown refusal and no path is returned.
 */
#include "worker/image/StagedDecode.hpp"

#include <fstream>
#include <sstream>

#include "base/ZendryError.hpp"
#include "core/imaging/HEIFContainer.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/HeifDecodeChild.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/encoders/AVIFEncoder.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/StagingContext.hpp"

namespace zendry::stageddecode {

namespace {

// The whole file as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    // An empty file inserts nothing here and sets the stream's failbit; str() still returns an
    // empty string.
    text << in.rdbuf();
    return text.str();
}

// avifdec's 8-bit decode, checked for its size and normalised as the AVIF encoder takes its input.
std::filesystem::path stageAVIF(const Compressor& compressor, const platform::Bitmap& workImage) {
    const StagingContext context = stagingContext(compressor);
    const std::filesystem::path faithful = context.file("convert-faithful.png");
    // Files from older encoders lack what the strict checks demand (a pixi property); every viewer opens them.
    const std::filesystem::path png = context.file("convert-source.png");
    // Both calls below use this one normaliser, first during the decode and then to finish
    // convert-source.png, so it must outlive them and the path is returned only after the second.
    avifencoder::RowNormalizer ahead(png);
    const ValidatedOutput decoded = avifencoder::decodeSource(
        [&] {
            return toolStatus(compressor.runNamedTool(
                "avifdec", {"--no-strict", "--depth", "8", context.workingCopy.string(), faithful.string()}));
        },
        faithful, workImage.width, workImage.height, &ahead);
    avifencoder::normalizeDecode(decoded, ahead, png);
    return png;
}

}  // namespace

PreparedSource stageHEIC(const Compressor& compressor, const platform::Bitmap& image, int orientation,
                         const std::optional<std::string>& profileName, bool jpegTarget) {
    const std::optional<std::filesystem::path> decoder = locateHeifDec();
    if (!decoder) throw ZendryError(ConversionPlan::heicHasNoReferenceDecoder());

    const StagingContext context = stagingContext(compressor);
    const std::filesystem::path decoded = context.file("heif-dec.png");
    // The raw decode is deleted on every way out, thrown refusals included; the result refers to
    // prepareSource's own PNG, not to this file.
    RemoveOnExit cleanup{{decoded}};
    // Without an output file the runner empties codec.log and sends both of the decoder's streams there,
    // so the log read below holds this run's text alone.
    // heif-dec's decoder allocates on the file's word as ours does: it runs under the same watch.
    const heifdecodechild::Limits limits =
        heifdecodechild::limitsFor(platform::heifdecode::Request{{}, image.width, image.height, 8, image.hasAlpha()});
    const bool decodedWhole = compressor
                                  .runTool(*decoder, {"--quiet", "-C", "nn", "--png-compression-level", "1",
                                                      context.workingCopy.string(), decoded.string()},
                                           std::nullopt, false, limits.deadline, limits.groupCeiling)
                                  .succeeded();
    if (!decodedWhole) throw ZendryError(refusals::damaged("HEIC"));
    // A successful exit alone does not pass: damage that the decoder only mentions in its log
    // refuses the file too.
    if (heifdecoderlog::reportsDamage(readText(context.file("codec.log"))))
        throw ZendryError(refusals::damaged("HEIC"));

    platform::Bitmap upright = loadPreparedImage(decoded);
    // Orientations 5 to 8 swap the axes. A 4000x3000 source with orientation 6 must decode to
    // 3000x4000, while orientation 3 keeps 4000x3000.
    const bool turned = orientation >= 5 && orientation <= 8;
    const int expectedWidth = turned ? image.height : image.width;
    const int expectedHeight = turned ? image.width : image.height;
    if (upright.width != expectedWidth || upright.height != expectedHeight || upright.bitsPerComponent != 8 ||
        upright.isFloat)
        throw ZendryError(ErrorCode::outputValidationFailed);

    // The decoder's PNG holds the source's colours; it speaks for them under the source's own space.
    if (image.colour && upright.colour && image.colour->sampleModel() &&
        upright.colour->sampleModel() == image.colour->sampleModel()) {
        platform::ColourSpace space = *image.colour;
        // An indexed space is rewritten as its base model: indexed over rgb becomes plain rgb. The
        // base is read before reset() empties it, and since space is a copy, the caller's image
        // keeps its own description.
        if (space.model == platform::ColourModel::indexed && space.base) {
            space.model = *space.base;
            space.base.reset();
        }
        upright.colour = std::move(space);
    }

    const std::optional<std::filesystem::path> ppm =
        jpegTarget ? std::optional<std::filesystem::path>(context.file("jpeg-source.ppm")) : std::nullopt;
    // The size check has shown the pixels in their turned shape, so orientation 1 is passed;
    // giving the source's own value would turn them a second time.
    PreparedSource prepared = prepareSource(context, upright, 1, profileName.has_value(), profileName, ppm);
    if (jpegTarget) {
        const std::vector<uint8_t>& srgb = platform::ColourSpace::sRGBProfileData();
        // An empty profile stops the staging, so the JPEG encoder is never handed an empty ICC
        // file.
        if (srgb.empty()) throw ZendryError(ErrorCode::heicStagingFailed);
        saveNewFile(context.file("jpeg-source.icc"), srgb);
    }
    return prepared;
}

std::filesystem::path stageDecodedSource(const Compressor& compressor, ImageFormat format,
                                         const platform::Bitmap& workImage) {
    const StagingContext context = stagingContext(compressor);
    const std::string workingCopy = context.workingCopy.string();
    switch (format) {
        case ImageFormat::png:
            // The path is the working copy itself, not a duplicate: a caller that writes to it or
            // removes it changes the run's source.
            return context.workingCopy;
        case ImageFormat::webp: {
            const std::filesystem::path png = context.file("convert-source.png");
            if (!compressor.runNamedTool("dwebp", {workingCopy, "-o", png.string()}).succeeded())
                throw ZendryError(refusals::damaged("WebP"));
            return png;
        }
        case ImageFormat::avif:
            return stageAVIF(compressor, workImage);
        case ImageFormat::heic:
            // HEIC has to go through stageHEIC; arriving here is refused.
            throw ZendryError(ConversionPlan::heicHasNoReferenceDecoder());
        case ImageFormat::jpeg: {
            const std::filesystem::path ppm = context.file("convert-source.ppm");
            RemoveOnExit cleanup{{ppm}};
            // djpeg writes a grey JPEG as a one-channel PGM by default; -rgb forces three
            // channels, as readPPM is to fill RGBA pixels.
            const int status =
                toolStatus(compressor.runNamedTool("djpeg", {"-rgb", "-outfile", ppm.string(), workingCopy}));
            // djpeg exits with 2 when it decoded with warnings, so the status is judged together
            // with the working copy, not just compared with 0.
            if (!jpegtoolstatus::succeeded(status, workingCopy)) throw ZendryError(refusals::damaged("JPEG"));
            // A PPM carries neither alpha nor a profile: the fourth byte is marked as skipped and
            // the samples are labelled sRGB without being converted here.
            platform::Bitmap staged =
                platform::Bitmap::rgba8(workImage.width, workImage.height, platform::AlphaKind::skipped,
                                        platform::ColourSpace::sRGB(), readPPM(ppm, workImage.width, workImage.height));
            const std::filesystem::path png = context.file("convert-source.png");
            // errno is passed on directly after the write, before another call can overwrite it.
            if (platform::writePNG(staged, png) != platform::EncodeStatus::written)
                throwStagingFailure(ErrorCode::jpegStagingFailed, errno);
            return png;
        }
    }
    // Reached only by a format value outside the cases above, since each of them returns or
    // throws.
    throw ZendryError(ErrorCode::outputValidationFailed);
}

}  // namespace zendry::stageddecode
