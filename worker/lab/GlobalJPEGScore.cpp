/*
 * Scores a whole JPEG copy against its reference with SSIMULACRA2, within the time left for the
 * request. The copy is decoded by djpeg, then both pictures are converted to sRGB and written as
 * PNG files for the judge. The score is optional: lack of time, a missing judge, a failed tool or
 * any exception yields no number and does not stop the caller.
 */
#include "worker/lab/GlobalJPEGScore.hpp"

#include <cstdlib>
#include <cstring>

#include "base/ZendryError.hpp"
#include "core/imaging/JPEGGlobalQuality.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/Render.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/RunState.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/lab/LabFiles.hpp"
#include "worker/lab/PinnedJudges.hpp"

namespace zendry::globaljpegscore {
namespace {

using Clock = Compressor::Clock;

double elapsedSeconds(const Compressor& compressor) {
    return std::chrono::duration<double>(Clock::now() - compressor.started).count();
}

Clock::time_point after(Clock::time_point start, double seconds) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The destructor covers early returns and exceptions alike, and goes through removeFiles so that a
// run which keeps its scratch keeps these files too.
struct CleanUp {
    std::vector<std::filesystem::path> files;
    ~CleanUp() { removeFiles(files); }
};

}  // namespace

// The elapsed time plus the safety margin must fit in the request budget. This promises only that
// a start is allowed; score works out the actual deadline itself.
bool available(const Compressor& compressor, int64_t width, int64_t height) {
    return jpegglobalquality::canMeasure(width, height) && pinnedjudges::locateSSIMULACRA2() &&
           elapsedSeconds(compressor) + safetyMarginSeconds <= requestTimeBudget();
}

// Expects four bytes per pixel and ignores the fourth. One pixel with unequal channels throws,
// since taking the first channel would then lose colour: 10, 10, 10 becomes 10, but 10, 10, 11 is
// an error.
std::vector<uint8_t> grayReferencePlane(const uint8_t* rgba, size_t pixels) {
    std::vector<uint8_t> plane(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + 4 * i;
        if (p[0] != p[1] || p[1] != p[2]) throw ZendryError(ErrorCode::grayChannelsUnequal);
        plane[i] = p[0];
    }
    return plane;
}

void stageReference(const std::filesystem::path& ppm, int64_t width, int64_t height,
                    const std::optional<platform::ColourSpace>& colour, bool gray,
                    const std::filesystem::path& output) {
    using platform::AlphaKind;
    const MappedPixels pixels = readPPM(ppm, width, height);
    const platform::ColourSpace working = colour.value_or(platform::ColourSpace::sRGB());
    const size_t count = size_t(width) * size_t(height);
    std::optional<platform::Bitmap> picture;
    try {
        // The single-channel path needs a colour space that is itself grey. Gray pixels with an
        // RGB space stay in four components, because the bitmap's layout has to agree with its
        // space.
        if (!gray || working.model != platform::ColourModel::grey) {
            picture = platform::Bitmap::make(int(width), int(height), 4, 8, AlphaKind::skipped, working);
            // One copy moves all rows, which relies on Bitmap::make giving rows without padding.
            std::memcpy(picture->pixels.data(), pixels.data(), count * 4);
        } else {
            const std::vector<uint8_t> plane = grayReferencePlane(pixels.data(), count);
            picture = platform::Bitmap::make(int(width), int(height), 1, 8, AlphaKind::none, working);
            std::memcpy(picture->pixels.data(), plane.data(), count);
        }
    } catch (const ZendryError& error) {
        // Unequal channels keep their own error code; other errors from building the bitmap are
        // reported as a staging failure.
        if (error.code() == ErrorCode::grayChannelsUnequal) throw;
        throw ZendryError(ErrorCode::jpegComparisonStagingFailed);
    }
    // lcms2, relative colorimetric intent.
    const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
    // Both pictures pass through this conversion, so the judge compares them in one colour space
    // whatever profile the reference had.
    auto converted = platform::convertPixels(*picture, {4, AlphaKind::skipped, 8}, &srgb);
    if (!converted) throw ZendryError(ErrorCode::jpegComparisonNormalizationFailed);
    platform::Bitmap normalized;
    normalized.width = int(width);
    normalized.height = int(height);
    normalized.components = 4;
    normalized.bitsPerComponent = 8;
    normalized.alpha = AlphaKind::skipped;
    normalized.colour = srgb;
    normalized.bytesPerRow = size_t(width) * 4;
    normalized.pixels = std::move(*converted);
    if (platform::writePNG(normalized, output, platform::PNGEffort::fast) != platform::EncodeStatus::written)
        throw ZendryError(ErrorCode::jpegComparisonWriteFailed);
}

void removeFiles(const std::vector<std::filesystem::path>& files) {
    if (keepsScratch()) return;
    for (const auto& file : files) removeQuietly(file);
}

std::optional<double> score(const Compressor& compressor, const std::filesystem::path& copy,
                            const std::filesystem::path& referencePPM, const platform::Bitmap& reference,
                            std::optional<Clock::time_point> deadline) {
    try {
        const int64_t width = reference.width;
        const int64_t height = reference.height;
        if (!available(compressor, width, height)) return std::nullopt;
        // Located again because available() answers only yes or no and does not hand over the
        // executable.
        const auto judge = pinnedjudges::locateSSIMULACRA2();
        if (!judge) return std::nullopt;

        const std::filesystem::path candidatePPM = compressor.scratch() / "global-jpeg-candidate.ppm";
        const std::filesystem::path referencePNG = compressor.scratch() / "global-jpeg-reference.png";
        const std::filesystem::path candidatePNG = compressor.scratch() / "global-jpeg-candidate.png";
        const std::filesystem::path report = compressor.scratch() / "global-jpeg-score.txt";
        // Declared before the first file is written, so that every later exit removes whatever
        // exists by then.
        const CleanUp cleanup{{candidatePPM, referencePNG, candidatePNG, report}};

        Clock::time_point effective = after(Clock::now(), jpegglobalquality::measurementSeconds);
        // The earliest of three moments wins: the measurement's own allowance from now, the
        // request budget less its margin, and the caller's deadline if there is one.
        effective = std::min(effective, after(compressor.started, requestTimeBudget() - safetyMarginSeconds));
        if (deadline) effective = std::min(effective, *deadline);

        if (!compressor.runNamedTool("djpeg", {"-rgb", "-outfile", candidatePPM.string(), copy.string()}, std::nullopt,
                                     false, effective)
                 .succeeded())
            return std::nullopt;

        std::optional<platform::ColourSpace> referenceColour = reference.colour;
        bool referenceGray = colourModel(reference) == platform::ColourModel::grey;
        // A gray space recorded in the run state overrides the reference's own colour and forces
        // the gray path, even if the bitmap is RGB.
        if (compressor.runState->jpegReferenceGraySpace) {
            referenceColour = compressor.runState->jpegReferenceGraySpace;
            referenceGray = true;
        }
        stageReference(referencePPM, width, height, referenceColour, referenceGray, referencePNG);
        // djpeg's RGB decode carries no colour space: it is taken as sRGB. A copy of another size fails here.
        stageReference(candidatePPM, width, height, std::nullopt, false, candidatePNG);

        // Staging the two PNG files is not bounded by the deadline, so the time is checked again
        // before the judge is started.
        if (Clock::now() >= effective) return std::nullopt;
        if (!compressor.runTool(judge->runnablePath(), {referencePNG.string(), candidatePNG.string()}, report, false,
                                effective, jpegglobalquality::residentCeiling)
                 .succeeded())
            return std::nullopt;
        const std::string text = labfiles::readText(report);
        if (!labfiles::isUTF8(text)) return std::nullopt;
        return labfiles::ssimulacra2Number(text);
    } catch (...) {
        // Errors from staging, such as a size mismatch or unequal gray channels, end here as an
        // absent score.
        return std::nullopt;
    }
}

}  // namespace zendry::globaljpegscore
