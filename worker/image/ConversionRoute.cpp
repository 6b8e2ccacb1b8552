/*
 * Converts one image to another format, from the working copy to a published file and two
 * previews. The source is checked and decoded, staged as an upright PNG, and that PNG is decoded
 * again to become the image the target's encoder works from. Refusals and failed checks throw,
 * while a copy not worth having returns the working copy with a sentence saying so. A plan that
 * turns out to be no conversion is handed to the same-format route. Gain maps are handled after
 * encoding, and a lost one changes only the closing sentence.
 */
#include "worker/image/ConversionRoute.hpp"

#include <algorithm>
#include <cstdio>

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/imaging/HDRGainMap.hpp"
#include "core/imaging/ReadySaving.hpp"
#include "core/imaging/SearchBudget.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/encoders/AVIFEncoder.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/encoders/JPEGEncoder.hpp"
#include "worker/encoders/WebPEncoder.hpp"
#include "worker/image/ColourChecks.hpp"
#include "worker/image/GainMaps.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/PreparedSource.hpp"
#include "worker/image/SameFormatRoute.hpp"
#include "worker/image/StagedDecode.hpp"

namespace zendry {

namespace conversionroute {

std::optional<std::string> sizeRefusal(ImageFormat from, ImageFormat to, int64_t width, int64_t height) {
    // A HEIC source headed for another format is held to the target's pixel ceiling; otherwise the
    // source's own ceiling applies.
    const ImageFormat governing = from == ImageFormat::heic && to != ImageFormat::heic ? to : from;
    const int64_t ceiling = imageformat::pixelCeiling(governing);
    if (width * height > ceiling)
        return refusals::tooManyPixels(width, height, imageformat::title(governing), ceiling / 1'000'000);
    // The stricter side limit of the two formats wins and its format is named in the refusal; when
    // they are equal, the source is named.
    const ImageFormat sides =
        imageformat::sideCeiling(to) < imageformat::sideCeiling(from) ? to : from;
    if (std::max(width, height) > imageformat::sideCeiling(sides))
        return refusals::sideTooLong(width, height, imageformat::title(sides), imageformat::sideCeiling(sides));
    return std::nullopt;
}

ConversionSource readConversionSource(const Compressor& compressor, const platform::ImageSource& source,
                                      ImageFormat target) {
    ConversionSource read;
    read.format = sameformatroute::sourceFormat(source, compressor.sourceCopyURL(), std::string(source.typeIdentifier()));
    // The plan is asked with both image facts set to false, because grey and transparency are
    // unknown before decoding. This turns away a hopeless pair of formats early; convertImage asks
    // again with the real facts.
    if (const auto refusal = ConversionPlan(read.format, target, false, false).refusal()) throw ZendryError(*refusal);

    const platform::ImageProperties& properties = source.properties();
    const int64_t width = properties.pixelWidth.value_or(0);
    const int64_t height = properties.pixelHeight.value_or(0);
    if (width < 1 || height < 1) compressor.sourceDimensions();
    // Checked on the header's dimensions, before createImage, so an oversized image is refused
    // without first building its bitmap.
    if (const auto refusal = sizeRefusal(read.format, target, width, height)) throw ZendryError(*refusal);

    read.orientation = platform::uprightOrientation(properties.orientation);
    std::optional<platform::Bitmap> image = source.createImage();
    if (!image) refuseUndecodable(properties, imageformat::title(read.format));
    checkColourMode(*image);
    // The profile is judged only after the colour mode has passed, and before the bitmap is moved
    // into the result, which would leave nothing to inspect.
    read.profileName = colourSpaceName(read.format, *image, properties.profileName.value_or(std::string()));
    read.image = std::move(*image);
    return read;
}

}  // namespace conversionroute

namespace {

std::string outputName(ImageFormat target) {
    switch (target) {
        // A JPEG gets a provisional name because its checks and gain map still follow; it takes
        // its final name at the end of convertImage.
        case ImageFormat::jpeg: return "jpeg-unvalidated.jpg";
        case ImageFormat::png: return "result.png";
        case ImageFormat::webp: return "result.webp";
        case ImageFormat::avif: return "result.avif";
        case ImageFormat::heic: return "result.heic";
    }
    return "result";
}

void moveOrThrow(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw PlatformError::file(errno, "moved", from.filename().string());
}

}  // namespace

RouteResult Compressor::convertImage(ImageFormat target) {
    // 1–2. The working copy and what it is.
    const std::filesystem::path working = sourceCopyURL();
    // Kept open for the whole conversion: the gain maps are read from it after encoding.
    const platform::ImageSource source = openImageSource(working);
    conversionroute::ConversionSource read = conversionroute::readConversionSource(*this, source, target);
    const platform::Bitmap& image = read.image;

    // 3–4. The plan again, now with the real transparency and grey facts.
    const bool alpha = image.hasAlpha();
    const bool grayscale = colourModel(image) == platform::ColourModel::grey;
    const ConversionPlan plan(read.format, target, grayscale, alpha);
    if (const auto refusal = plan.refusal()) throw ZendryError(*refusal);
    // Same-format work goes to compressImage. Its PNG route is cleared so that the result of a
    // conversion request reports none.
    if (std::holds_alternative<ConversionPlan::Identity>(plan.value())) {
        RouteResult same = compressImage();
        same.pngRoute.reset();
        return same;
    }

    // 5–8. A PNG of the source's pixels, upright and in sRGB (or grey), and its image.
    std::optional<PreparedSource> prepared;
    // Only HEIC has its own staging step. The last argument asks for the extra files the JPEG
    // encoder reads, so a JPEG target depends on this running first.
    if (read.format == ImageFormat::heic)
        prepared = stageddecode::stageHEIC(*this, image, read.orientation, read.profileName, target == ImageFormat::jpeg);
    else
        prepared = decodeWithTool(stagingContext(*this), read.format, image, read.orientation, read.profileName);
    // Without a prepared source the decoded image is already usable as it is, and the staged PNG
    // is then written from it. A prepared source supplies its own pixels and, when it has one, its
    // own PNG.
    const platform::Bitmap& work = prepared ? preparedImage(*prepared) : image;
    const std::filesystem::path stagedPNG = prepared && pngURL(*prepared)
                                                ? *pngURL(*prepared)
                                                : stageddecode::stageDecodedSource(*this, read.format, work);
    // From here on the encoders and comparisons use the pixels read back from the staged PNG, not
    // those it was written from. stagedImage refers into staged, which must outlive it.
    const ValidatedOutput staged = validateOutput(stagedPNG, "public.png", work.width, work.height);
    const platform::Bitmap& stagedImage = staged.image;

    // 9–10. The encoder of the target.
    const std::filesystem::path output = scratch() / outputName(target);
    const EncoderContext context = EncoderContext::of(*this);
    // Tells whether the source's gain map, if it had one, survives in the copy; it picks the
    // closing sentence.
    bool kept = true;
    if (target == ImageFormat::avif) {
        const std::filesystem::path normalized = scratch() / "convert-normalized.png";
        avifencoder::normalize(stagedImage, normalized);
        const AVIFCandidate candidate = avifencoder::encodeCandidate(context, normalized, stagedImage, grayscale);
        // Three outcomes: an accepted file is moved into place, a refusal throws its own sentence,
        // and anything else means no smaller copy was found.
        if (const auto* accepted = std::get_if<avifcandidate::Accepted>(&candidate)) {
            moveOrThrow(accepted->file, output);
        } else if (const auto* refused = std::get_if<avifcandidate::Refused>(&candidate)) {
            throw ZendryError(refused->sentence);
        } else {
            return imageResult(working, ConversionPlan::noSmallerCopy(ImageFormat::avif));
        }
    } else if (target == ImageFormat::webp) {
        if (!webpencoder::encode(context, stagedPNG, stagedImage, output))
            return imageResult(working, ConversionPlan::noSmallerCopy(ImageFormat::webp));
    } else {
        // A JPEG target always has a HEIC source: the encoder reads the jpeg-source files staged above.
        if (!jpegencoder::encode(context, stagedImage, false, true, fileSize(working), output)) {
            // A search stopped at the deadline is reported as such, so that running out of time is
            // not mistaken for an image that cannot shrink.
            const std::string sentence = runState->searchStopped ? std::string(SearchBudget::ranOutOfTime)
                                                                 : ConversionPlan::noSmallerCopy(ImageFormat::jpeg);
            return imageResult(working, sentence);
        }
        // 11. The copy against the staged pixels, then the gain maps.
        const ValidatedOutput copy = validateOutput(output, "public.jpeg", stagedImage.width, stagedImage.height);
        // The pixels are compared before the gain map is joined, so the file judged is the plain
        // encoder output.
        if (const auto failure = compareOutput(copy.image, referenceRaster(stagedImage), false))
            throw ZendryError(*failure);
        // No value marks the gain maps as not kept, an empty list means there was nothing to
        // carry, and otherwise the join decides.
        const std::optional<std::vector<GainMap>> maps = readGainMaps(source, read.orientation);
        if (!maps) kept = false;
        else if (!maps->empty()) kept = joinJPEGGainMap(scratch(), working, *maps, output);
    }

    // 12. WebP and AVIF copies carry no gain map, and must be worth keeping.
    if (target != ImageFormat::jpeg) {
        kept = !source.hasGainMap();
        // The recorded original size comes first, since the working copy may differ from it in
        // size; the working copy is only the fallback.
        const int64_t originalBytes = runState->originalBytes ? *runState->originalBytes : fileSize(working);
        if (!readysaving::isWorthPublishing(originalBytes, fileSize(output), true)) {
            // The rejected copy is removed before returning, so no result file stays behind beside
            // a result that points to the working copy.
            removeQuietly(output);
            return imageResult(working, ConversionPlan::noSmallerCopy(target));
        }
    }

    // 13. Previews.
    writePreview(openImageSource(working), scratch() / "before.png", 400);
    // Drawn from the output path, so this has to come before the JPEG is moved to its final name.
    writePreview(openImageSource(output), scratch() / "after.png", 400);

    // 14.
    std::filesystem::path published = output;
    if (target == ImageFormat::jpeg) {
        published = scratch() / "result.jpg";
        moveStaged(*runState, output, published);
    }
    return imageResult(published, kept ? ConversionPlan::published(target) : hdrgainmap::publishedWithoutHDR(target));
}

}  // namespace zendry
