/*
 * Makes an AVIF candidate with avifenc and keeps it only if its transparency matches, it passes
 * the visual comparison and it takes fewer bytes than the original. encode starts from a PNG it is
 * given, or makes one by running avifdec through decodeSource and rewriting the result with
 * normalize. encodeCandidate then runs avifenc and judges the file, and encode turns that outcome
 * into a copy at the output path or false. The intermediate files have fixed names in the context,
 * so a leftover is removed before an external tool writes to the same path.
 */
#include "worker/routes/AVIFEncoder.hpp"

#include "core/jobs/DeterministicPresets.hpp"
#include "core/jobs/FileSize.hpp"
#include "core/jobs/Refusals.hpp"
#include "core/jobs/ZendryError.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"
#include "worker/driver/OutputValidation.hpp"
#include "worker/driver/TransparencyCheck.hpp"

namespace zendry::avifencoder {

namespace {

constexpr const char* normalizationFailed = "AVIF color normalization failed.";

}  // namespace

// The result refers to a list owned elsewhere, so a caller that appends file paths must do so on a
// copy, as encodeCandidate does.
const std::vector<std::string>& preset(bool transparent, bool monochrome) {
    if (monochrome)
        return transparent ? deterministicpresets::avifMonochromeAlphaArguments()
                           : deterministicpresets::avifMonochromeArguments();
    return transparent ? deterministicpresets::avifAlphaArguments() : deterministicpresets::avifArguments();
}

void normalize(const platform::Bitmap& image, const std::filesystem::path& destination) {
    try {
        const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
        std::optional<platform::PixelMemory> pixels =
            platform::convertPixels(image, platform::PixelFormat{4, platform::AlphaKind::straight, 8}, &srgb);
        // An empty result means the conversion failed; it must be caught here, before the pixels
        // are moved into the bitmap below.
        if (!pixels) throw ZendryError(normalizationFailed);
        platform::Bitmap normalized;
        normalized.width = image.width;
        normalized.height = image.height;
        normalized.components = 4;
        normalized.bitsPerComponent = 8;
        normalized.alpha = platform::AlphaKind::straight;
        normalized.colour = srgb;
        // Four one-byte components without row padding: a width of 100 gives rows of 400 bytes.
        // This has to agree with the layout requested from convertPixels.
        normalized.bytesPerRow = static_cast<size_t>(image.width) * 4;
        normalized.pixels = std::move(*pixels);
        // Only avifenc reads this file, once.
        if (platform::writePNG(normalized, destination, platform::intermediateEffort(image.width, image.height, 4)) !=
            platform::EncodeStatus::written)
            throw ZendryError(normalizationFailed);
    } catch (const ZendryError&) {
        // Any ZendryError from the steps above leaves with the same sentence, whatever it said
        // before. Other exception types pass through unchanged.
        throw ZendryError(normalizationFailed);
    }
}

ValidatedOutput decodeSource(const std::function<int()>& avifdec, const std::filesystem::path& faithful, int64_t width,
                             int64_t height) {
    // A file left from an earlier run must go before the follower starts, or its bytes could be
    // taken for avifdec's output.
    removeQuietly(faithful);
    platform::PNGFollower follower(faithful);
    const int status = avifdec();
    // The follower is told that no more bytes will come before the status is looked at, so this
    // happens after a failed run too.
    follower.writerEnded();
    // Checked before validation, so a failed decode is reported as a damaged source and not as a
    // fault of the partial PNG.
    if (status != 0) throw ZendryError(refusals::damaged("AVIF"));
    return validateOutput(faithful, "public.png", width, height, follower);
}

AVIFCandidate encodeCandidate(const EncoderContext& context, const std::filesystem::path& png,
                              const platform::Bitmap& image, bool monochrome, ReferencePixels* shared) {
    const std::filesystem::path candidate = context.file("avif-candidate.avif");
    removeQuietly(candidate);
    // Transparency is measured on the source image, not on the PNG, and the same image is the
    // reference for the checks below.
    std::vector<std::string> arguments = preset(hasTransparency(image), monochrome);
    arguments.push_back(png.string());
    arguments.push_back(candidate.string());
    if (context.run("avifenc", arguments) != 0) throw ZendryError(refusals::encodeFailed("AVIF"));
    const std::shared_ptr<CheckedCopy> made =
        checkOutput(candidate, "public.avif", image.width, image.height, context.state->lastChecked);
    // Transparency is judged before the general comparison, because a change here has its own
    // outcome with a sentence.
    if (!checkTransparency(image, made->image())) return avifcandidate::Refused{"AVIF encoding changed transparency."};
    ReferencePixels own(image);
    // A true result means the candidate looks too different. The caller's reference pixels are
    // used when given, otherwise the local ones made from the image.
    if (compareRasters(made->raster(), (shared ? *shared : own).pixels(), false)) {
        removeQuietly(candidate);
        return avifcandidate::NoSmaller{};
    }
    // Equality is not enough: against an original of 50,000 bytes, a candidate of 49,999 is
    // accepted and one of 50,000 is not.
    if (fileSize(candidate) < context.originalBytes()) return avifcandidate::Accepted{candidate};
    return avifcandidate::NoSmaller{};
}

bool encode(const EncoderContext& context, const platform::Bitmap& image,
            const std::optional<std::filesystem::path>& decoded, const std::filesystem::path& output,
            ReferencePixels* reference) {
    std::filesystem::path png;
    if (decoded) {
        png = *decoded;
    } else {
        const std::filesystem::path faithful = context.file("avif-faithful.png");
        png = context.file("avif-decoded.png");
        // Only the worker reads this decode, once, and drops it as soon as it is read.
        const bool stored = platform::intermediateEffort(image.width, image.height, 4) == platform::PNGEffort::stored;
        const ValidatedOutput made = decodeSource(
            [&] {
                return context.run("avifdec", {"--no-strict", "--depth", "8", "--png-compress", stored ? "0" : "1",
                                               context.workingCopy.string(), faithful.string()});
            },
            faithful, image.width, image.height);
        // The image is already in hand, so the first PNG is dropped before normalize writes the
        // second one.
        removeQuietly(faithful);
        normalize(made.image, png);
    }
    // This route always asks for the colour presets, even for a grey picture.
    const AVIFCandidate outcome = encodeCandidate(context, png, image, false, reference);
    if (const auto* accepted = std::get_if<avifcandidate::Accepted>(&outcome)) {
        copyItem(accepted->file, output);
        return true;
    }
    // Refused and NoSmaller end alike here, and the refusal's sentence is not passed on. With a
    // prepared PNG, nothing has been written to output.
    if (decoded) return false;
    // This call decoded the source itself: the original goes on to be judged, and is found no smaller.
    copyItem(context.workingCopy, output);
    return true;
}

}  // namespace zendry::avifencoder
