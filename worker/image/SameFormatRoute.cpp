#include "worker/image/SameFormatRoute.hpp"

#include <exception>
#include <future>
#include <system_error>

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/files/FileSize.hpp"
#include "core/imaging/HDRGainMap.hpp"
#include "core/imaging/HEIFContainer.hpp"
#include "core/imaging/ReadySaving.hpp"
#include "core/jobs/ComparisonRaster.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/encoders/AVIFEncoder.hpp"
#include "worker/encoders/JPEGEncoder.hpp"
#include "worker/encoders/PNGEncoder.hpp"
#include "worker/encoders/WebPEncoder.hpp"
#include "worker/image/ColourChecks.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/PreparedSource.hpp"

namespace zendry {

namespace sameformatroute {

ImageFormat sourceFormat(const platform::ImageSource& source, const std::filesystem::path& workingCopy,
                         const std::string& type) {
    std::optional<HEIFContainer> container;
    if (type == imageformat::heifUTI || type == "public.heic") container = HEIFContainer::read(source.bytes());
    const std::optional<ImageFormat> format = imageformat::fromUTI(type, container);
    if (!format) throw ZendryError(refusals::unsupportedFormat());
    if (*format == ImageFormat::heic && container && container->isIncomplete())
        throw ZendryError(refusals::damaged("HEIC"));
    if (*format == ImageFormat::png && pngcontainer::isIncomplete(workingCopy))
        throw ZendryError(refusals::damaged("PNG"));
    return *format;
}

bool decodeWebPSource(const EncoderContext& context, const platform::Bitmap& image,
                      const std::optional<std::filesystem::path>& png, const std::filesystem::path& output,
                      ReferencePixels* reference) {
    if (png) return webpencoder::encode(context, *png, image, output, reference);
    // Only cwebp reads the decode: raw RGBA samples (PAM) cost nothing to write, and cwebp makes the
    // same copy from them as from a PNG of the same pixels.
    const std::filesystem::path decoded = context.file("decoded.pam");
    RemoveOnExit cleanup{{decoded}};
    if (context.run("dwebp", {context.workingCopy.string(), "-pam", "-o", decoded.string()}) != 0)
        throw ZendryError(refusals::damaged("WebP"));
    return webpencoder::encode(context, decoded, image, output, reference);
}

std::optional<std::vector<uint8_t>> preview(const std::vector<uint8_t>& raster, const platform::Bitmap& image,
                                            int orientation) {
    return previewPNG(raster, image, orientation, previewPixels);
}

void writePreview(const std::optional<std::vector<uint8_t>>& preview, const std::filesystem::path& destination) {
    if (preview) (void)platform::writeNewFile(destination, *preview);
}

}  // namespace sameformatroute

namespace {

void removeOrThrow(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) throw PlatformError::file(error.value(), "removed", file.filename().string());
}

// The HEIC writer takes straight alpha; a premultiplied decode is undone first.
platform::EncodeStatus writeHEICCopy(const platform::Bitmap& image, const std::filesystem::path& output,
                                     bool lossless = false) {
    if (image.alpha != platform::AlphaKind::premultiplied)
        return platform::writeHEIC(image, output, deterministicpresets::heicQuality, lossless);
    std::optional<platform::PixelMemory> straight =
        platform::convertPixels(image, platform::PixelFormat{4, platform::AlphaKind::straight, 8}, nullptr);
    if (!straight) return platform::EncodeStatus::failed;
    const platform::Bitmap copy =
        platform::Bitmap::rgba8(image.width, image.height, platform::AlphaKind::straight, image.colour,
                                std::move(*straight));
    return platform::writeHEIC(copy, output, deterministicpresets::heicQuality, lossless);
}

// An AVIF whose header shows it needs neither turning nor new colours, and is not refused for its colours.
bool decodesAsItIs(const platform::ImageProperties& properties, int orientation) {
    if (orientation != 1 || !properties.colour || properties.depth.value_or(8) > 8) return false;
    platform::Bitmap declared;
    declared.colour = properties.colour;
    if (bitmapFacts(declared)) return false;
    try {
        return !colourSpaceName(ImageFormat::avif, declared, properties.profileName.value_or(std::string()));
    } catch (const ZendryError&) {
        return false;
    }
}

// avifdec's decode of the working copy, started beside the in-process decode so that avifenc's input is
// ready when the checks end. One that is not used (a refusal came first, or the decode showed that the
// source must be prepared after all) is waited for and leaves nothing behind: neither its files nor,
// where there was none before, codec.log.
class AheadDecode {
public:
    AheadDecode(const EncoderContext& context, int64_t width, int64_t height)
        : context_(context), hadLog_(std::filesystem::exists(context.file("codec.log"))) {
        try {
            run_ = std::async(std::launch::async,
                              [&context, width, height] { return avifencoder::decodeWorkingCopy(context, width, height); });
        } catch (const std::system_error&) {
            // No thread to be had: the route decodes when it gets there.
        }
    }
    ~AheadDecode() { drop(); }
    AheadDecode(const AheadDecode&) = delete;
    AheadDecode& operator=(const AheadDecode&) = delete;

    std::future<std::filesystem::path>* run() { return &run_; }
    void drop() {
        if (!run_.valid()) return;
        try {
            (void)run_.get();
        } catch (...) {
            // Its failure is not the route's: the route goes on without it.
        }
        avifencoder::removeWorkingCopyDecode(context_);
        if (!hadLog_) removeQuietly(context_.file("codec.log"));
    }

private:
    const EncoderContext& context_;
    const bool hadLog_;
    std::future<std::filesystem::path> run_;
};

std::string outputName(ImageFormat format) {
    if (format == ImageFormat::jpeg) return "jpeg-unvalidated.jpg";
    return "result." + imageformat::fileExtension(format);
}

}  // namespace

RouteResult Compressor::compressImage() {
    const EncoderContext context = EncoderContext::of(*this);
    const std::filesystem::path copy = sourceCopyURL();

    // 1–2. The working copy and its format.
    std::optional<platform::ImageSource> source = openImageSource(copy);
    const ImageFormat format = sameformatroute::sourceFormat(*source, copy, std::string(source->typeIdentifier()));
    const std::string title = imageformat::title(format);

    // 3–6. Its size, against the format's ceilings (a count equal to a ceiling passes).
    const platform::ImageProperties properties = source->properties();
    if (!properties.pixelWidth || !properties.pixelHeight || *properties.pixelWidth < 1 || *properties.pixelHeight < 1)
        sourceDimensions();
    const int64_t width = *properties.pixelWidth;
    const int64_t height = *properties.pixelHeight;
    if (width * height > imageformat::pixelCeiling(format))
        throw ZendryError(refusals::tooManyPixels(width, height, title, imageformat::megapixelCeiling(format)));
    if (std::max(width, height) > imageformat::sideCeiling(format))
        throw ZendryError(refusals::sideTooLong(width, height, title, imageformat::sideCeiling(format)));

    // 7–8. Orientation, the decode and its colour mode. A JPEG is decoded while djpeg checks the same file;
    // the decode's refusals still come before the check's.
    const int orientation = platform::uprightOrientation(properties.orientation);
    std::optional<AheadDecode> avifAhead;
    if (format == ImageFormat::avif && decodesAsItIs(properties, orientation)) avifAhead.emplace(context, width, height);
    std::optional<platform::Bitmap> decoded;
    std::exception_ptr checkFailure;
    const std::filesystem::path log = scratch() / "codec.log";
    const bool checkedBeside = format == ImageFormat::jpeg;
    const bool hadLog = checkedBeside && std::filesystem::exists(log);
    if (checkedBeside) {
        std::future<std::optional<platform::Bitmap>> decoding =
            std::async(std::launch::async, [&source] { return source->createImage(); });
        try {
            checkJPEGDecodes();
        } catch (...) {
            checkFailure = std::current_exception();
        }
        decoded = decoding.get();
    } else {
        decoded = source->createImage();
    }
    try {
        if (!decoded) refuseUndecodable(properties, title);
        checkColourMode(*decoded);
    } catch (...) {
        // The check ran only beside the decode: a file refused before it leaves no log of it.
        std::error_code ignored;
        if (checkedBeside && !hadLog) std::filesystem::remove(log, ignored);
        throw;
    }
    if (checkFailure) std::rethrow_exception(checkFailure);

    // 9–11. Colours that must become sRGB, the original's size, and the pixels to encode.
    const std::optional<std::string> conversion =
        colourSpaceName(format, *decoded, properties.profileName.value_or(std::string()));
    const std::optional<platform::ColourModel> model = colourModel(*decoded);
    if (format == ImageFormat::jpeg && model == platform::ColourModel::grey && !conversion)
        runState->jpegReferenceGraySpace = decoded->colour;
    const bool notRGB = model != platform::ColourModel::rgb;
    const int64_t originalSize = fileSize(copy);
    // The early avifdec decoded the working copy as it is, which stands only for that very image.
    if (avifAhead && (conversion || decoded->width != width || decoded->height != height)) avifAhead->drop();
    std::optional<PreparedSource> prepared = decodeWithTool(stagingContext(*this), format, *decoded, orientation, conversion);
    const std::optional<std::filesystem::path> preparedPNG = prepared ? pngURL(*prepared) : std::nullopt;
    if (prepared) {
        // The prepared image stands in for the decode; a restaged working copy has a new source too.
        decoded.reset();
        if (std::holds_alternative<RestagedSource>(*prepared)) source = openImageSource(copy);
    }
    const platform::Bitmap& image = prepared ? preparedImage(*prepared) : *decoded;
    // The reference raster and the working copy's preview are drawn while the encoders run. The
    // preview is drawn from the encoded image, which is the working copy's own decode or its prepared
    // pixels (upright already), each turned by its own orientation.
    ReferencePixels reference(image);
    reference.startDrawing();
    int beforeOrientation = orientation;
    if (prepared && std::holds_alternative<RestagedSource>(*prepared))
        beforeOrientation = platform::uprightOrientation(source->properties().orientation);
    else if (prepared)
        beforeOrientation = 1;
    std::future<std::optional<std::vector<uint8_t>>> beforePreview =
        std::async(std::launch::async, [drawing = reference.drawing(), &image, beforeOrientation] {
            return sameformatroute::preview(drawing.get(), image, beforeOrientation);
        });

    // 12–13. Encode.
    const std::filesystem::path output = scratch() / outputName(format);
    const std::string type = imageformat::uti(format);
    RouteResult kept = imageResult(copy);
    std::optional<PNGRoute> pngRoute;
    switch (format) {
        case ImageFormat::png:
            pngRoute = pngencoder::encode(context, image, output, &reference);
            break;
        case ImageFormat::webp:
            if (!sameformatroute::decodeWebPSource(context, image, preparedPNG, output, &reference)) return kept;
            break;
        case ImageFormat::avif:
            if (!avifencoder::encode(context, image, preparedPNG, output, &reference, avifAhead ? avifAhead->run() : nullptr))
                return kept;
            break;
        case ImageFormat::heic: {
            // Gain maps are not carried into a new HEIC: a source with one keeps its highlights as it is.
            if (source->hasGainMap()) return imageResult(copy, std::string(hdrgainmap::heicNotKept));
            const platform::EncodeStatus status = writeHEICCopy(image, output);
            if (status == platform::EncodeStatus::encoderUnavailable)
                throw ZendryError(ErrorCode::imageEncoderUnavailable);
            if (status != platform::EncodeStatus::written) throw ZendryError(ErrorCode::imageEncodingFailed);
            break;
        }
        case ImageFormat::jpeg:
            if (!jpegencoder::encode(context, image, notRGB, preparedPNG.has_value(), originalSize, output)) return kept;
            break;
    }

    // 14–15. Check the copy; a PNG that fails is rebuilt losslessly from the working copy.
    const bool isPNG = format == ImageFormat::png;
    std::shared_ptr<CheckedCopy> checked = checkOutput(output, type, image.width, image.height, runState->lastChecked);
    // The copy's preview is drawn beside the comparison: most copies pass it.
    checked->drawPreviewAhead(sameformatroute::previewPixels);
    std::optional<std::string> verdict = compareRasters(checked->raster(), reference.pixels(), isPNG);
    if (verdict && format == ImageFormat::heic && image.hasAlpha()) {
        // The HEIC encoder codes alpha at the colour's quality, which moves textured or soft transparency
        // beyond the check; a lossless copy keeps it. One that still differs is not kept, like any copy
        // that is no better: the file itself is fine.
        removeOrThrow(output);
        if (writeHEICCopy(image, output, true) != platform::EncodeStatus::written) return kept;
        checked = checkOutput(output, type, image.width, image.height, runState->lastChecked);
        verdict = compareRasters(checked->raster(), reference.pixels(), false);
        if (verdict) {
            removeOrThrow(output);
            return kept;
        }
    }
    if (verdict) {
        if (!isPNG) throw ZendryError(*verdict);
        removeOrThrow(output);
        copyItem(copy, output);
        if (context.run("oxipng", {"-o", "2", "--strip", "safe", "--", output.string()}) != 0)
            throw ZendryError(refusals::encodeFailed("PNG"));
        checked = checkOutput(output, type, image.width, image.height, runState->lastChecked);
        if (const std::optional<std::string> again = compareRasters(checked->raster(), reference.pixels(), true))
            throw ZendryError(*again);
        pngRoute = PNGRoute::lossless;
    }

    // 16. A HEIC copy is judged here: the platform's encoder made it, not Zendry's quality rule.
    std::optional<std::string> disclosure;
    if (format == ImageFormat::heic) {
        if (!readysaving::isWorthPublishing(originalSize, fileSize(output), false)) {
            removeOrThrow(output);
            return kept;
        }
        disclosure = heicrecompression::published();
    }

    // 17. Previews of the working copy and of the copy, made from the comparison rasters while the encoders
    // ran (the copy's here when its encoder did not check it early).
    sameformatroute::writePreview(beforePreview.get(), scratch() / "before.png");
    sameformatroute::writePreview(checked->preview(sameformatroute::previewPixels), scratch() / "after.png");

    // 18.
    if (format == ImageFormat::jpeg) {
        const std::filesystem::path published = scratch() / "result.jpg";
        moveStaged(*runState, output, published);
        return imageResult(published);
    }
    return imageResult(output, disclosure, pngRoute);
}

}  // namespace zendry
