/*
 * Turns the private source copy into the reference files a lab run encodes from and judges
 * against. A PNG made by the source preparation is taken when there is one; otherwise the codec's
 * own decoder runs, and its failure is thrown as a damaged source. The JPEG branch also sets the
 * profile, the grey plane and the reference bitmap, which the other branches leave unset.
 */
#include "worker/lab/LadderStage.hpp"

#include "base/ZendryError.hpp"
#include "core/imaging/ModernQualitySearch.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/encoders/AVIFEncoder.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/encoders/JPEGEncoder.hpp"
#include "worker/image/OutputValidation.hpp"

namespace zendry {
namespace {

// In the order of LadderCodec, since both conversions use the enum's value as the index: a new
// codec needs its text at the same place.
constexpr std::string_view kTexts[] = {"jpeg", "webp", "avif"};

// A missing or unreadable file counts as empty, so the caller needs one test for both.
int64_t sizeOrZero(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : int64_t(size);
}

}  // namespace

std::string_view text(LadderCodec codec) { return kTexts[size_t(codec)]; }

std::optional<LadderCodec> ladderCodec(std::string_view raw) {
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (kTexts[i] == raw) return LadderCodec(i);
    return std::nullopt;
}

LadderStage stageLadder(const Compressor& compressor, LadderCodec codec, const platform::Bitmap& reference,
                        const std::optional<PreparedSource>& prepared, bool gray) {
    LadderStage stage;
    stage.codec = codec;
    stage.width = reference.width;
    stage.height = reference.height;
    stage.crops = modernqualitysearch::judgeCrops(stage.width, stage.height);
    const std::optional<std::filesystem::path> preparedPNG = prepared ? pngURL(*prepared) : std::nullopt;
    const std::filesystem::path source = compressor.sourceCopyURL();
    const auto file = [&](const char* name) { return compressor.scratch() / name; };

    switch (codec) {
        case LadderCodec::jpeg: {
            stage.pixels = file("jpeg-source.ppm");
            const std::filesystem::path icc = file("jpeg-source.icc");
            if (!preparedPNG) {
                // The preparation wrote the pixels and the sRGB profile itself when it decoded the source.
                const int status = toolStatus(
                    compressor.runNamedTool("djpeg", {"-rgb", "-outfile", stage.pixels.string(), source.string()}));
                // The exit status is weighed together with the source file instead of being
                // compared with zero here.
                if (!jpegtoolstatus::succeeded(status, source)) throw ZendryError(refusals::damaged("JPEG"));
                // The staged djpeg writes no profile file: the profile comes from the APP2 markers.
                const auto profile = jpegencoder::iccProfile(source);
                if (profile && !profile->empty()) saveNewFile(icc, *profile);
            }
            // The profile file may come from the preparation or from the lines above; a missing or
            // empty one leaves the stage without a profile.
            if (sizeOrZero(icc) >= 1) stage.profile = icc;
            if (gray) {
                stage.gray = file("jpeg-source.pgm");
                jpegencoder::writeGreyPGM(stage.pixels, *stage.gray, reference.width, reference.height);
            }
            // Only the address is kept, so the caller's bitmap must outlive the stage.
            stage.referenceImage = &reference;
            break;
        }
        case LadderCodec::webp:
            stage.pixels = preparedPNG.value_or(file("decoded.png"));
            if (!preparedPNG &&
                !compressor.runNamedTool("dwebp", {source.string(), "-o", stage.pixels.string()}).succeeded())
                throw ZendryError(refusals::damaged("WebP"));
            break;
        case LadderCodec::avif:
            stage.pixels = preparedPNG.value_or(file("avif-decoded.png"));
            if (!preparedPNG) {
                const std::filesystem::path faithful = file("avif-faithful.png");
                const RemoveOnExit cleanup{{faithful}};
                if (!compressor.runNamedTool("avifdec", {"--depth", "8", source.string(), faithful.string()})
                         .succeeded())
                    throw ZendryError(refusals::damaged("AVIF"));
                // The decoded PNG must have the reference's width and height before its pixels are
                // normalised into the staged file; the intermediate is dropped on leaving this
                // block, also after a throw.
                const ValidatedOutput decoded = validateOutput(faithful, "public.png", stage.width, stage.height);
                avifencoder::normalize(decoded.image, stage.pixels);
            }
            break;
    }
    return stage;
}

}  // namespace zendry
