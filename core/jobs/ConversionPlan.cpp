/*
 * Decides whether an image may be converted to another format and words the outcome. The
 * constructor runs the rules once and stores the resulting variant, which refusal and value then
 * read. Separately, ConversionOffer looks at a finished job's name, state and sizes to decide
 * whether to suggest WebP.
 */
#include "core/jobs/ConversionPlan.hpp"

#include <charconv>
#include <cmath>

#include "core/files/PathName.hpp"
#include "core/text/Sentence.hpp"

namespace zendry {

namespace {
std::variant<ConversionPlan::Convert, ConversionPlan::Refused, ConversionPlan::Identity> plan(ImageFormat from,
                                                                                             ImageFormat to,
                                                                                             bool sourceIsGrayscale,
                                                                                             bool sourceHasAlpha) {
    using P = ConversionPlan;
    // Must come before the refusals: HEIC to HEIC is no conversion, not a refused target.
    if (to == from) return P::Identity{};
    if (to == ImageFormat::heic) return P::Refused{P::heicIsNotATarget()};
    // JPEG is open to HEIC sources alone, and only to those with colour and without transparency;
    // a PNG source is refused whatever its flags.
    if (to == ImageFormat::jpeg) {
        if (from != ImageFormat::heic) return P::Refused{P::jpegIsNotATarget()};
        if (sourceHasAlpha) return P::Refused{P::transparentHEICIsNotAJPEG()};
        if (sourceIsGrayscale) return P::Refused{P::grayscaleHEICIsNotAJPEG()};
        return P::Convert{from, to};
    }
    if (to == ImageFormat::png) return P::Refused{P::pngIsNotATarget()};
    // Targets other than HEIC, JPEG and PNG arrive here, and neither the transparency nor the
    // greyscale flag affects them.
    return P::Convert{from, to};
}
}  // namespace

// Only this constructor applies the rules. The static factories convert, refused and identity
// store what they are given, so convert can hold a pair that the rules would refuse.
ConversionPlan::ConversionPlan(ImageFormat from, ImageFormat to, bool sourceIsGrayscale, bool sourceHasAlpha)
    : value_(plan(from, to, sourceIsGrayscale, sourceHasAlpha)) {}

std::optional<std::string> ConversionPlan::refusal() const {
    if (const auto* refused = std::get_if<Refused>(&value_)) return refused->sentence;
    return std::nullopt;
}

const std::string& ConversionPlan::pngIsNotATarget() { return sentence::english(Sentence::pngIsNotATarget); }
const std::string& ConversionPlan::heicIsNotATarget() { return sentence::english(Sentence::heicIsNotATarget); }
const std::string& ConversionPlan::jpegIsNotATarget() { return sentence::english(Sentence::jpegIsNotATarget); }
const std::string& ConversionPlan::transparentHEICIsNotAJPEG() {
    return sentence::english(Sentence::transparentHEICIsNotAJPEG);
}
const std::string& ConversionPlan::grayscaleHEICIsNotAJPEG() {
    return sentence::english(Sentence::grayscaleHEICIsNotAJPEG);
}
const std::string& ConversionPlan::heicHasNoReferenceDecoder() {
    return sentence::english(Sentence::heicHasNoReferenceDecoder);
}
const std::string& ConversionPlan::pdfHasNoImageTarget() { return sentence::english(Sentence::pdfHasNoImageTarget); }

std::string ConversionPlan::published(ImageFormat to) {
    const Language en = Language::english;
    std::string note = catalogue::text(Sentence::targetCopy, {imageformat::title(to)}, en);
    // A JPEG note has this one extra part, placed between the format and the quality.
    if (to == ImageFormat::jpeg) note += " · " + catalogue::text(Sentence::opensEverywhere, en);
    note += " · " + catalogue::text(Sentence::zendryQuality, en);
    note += " · " + catalogue::text(Sentence::originalPreservedNote, en);
    return note;
}

// An empty optional compares unequal to a format, so a job without a target may not grow.
bool ConversionPlan::mayGrow(std::optional<ImageFormat> to) { return to == ImageFormat::jpeg; }

std::string ConversionPlan::noSmallerCopy(ImageFormat to) {
    return catalogue::text(Sentence::noSmallerCopyTo, {imageformat::title(to)}, Language::english);
}

std::optional<ConversionOffer> ConversionOffer::forResult(const std::string& sourceName, JobState state,
                                                          int64_t originalBytes, int64_t resultBytes) {
    if (state != JobState::ready && state != JobState::unchanged) return std::nullopt;
    // The name's extension decides here; the file's contents are not examined.
    if (imageformat::fromFileExtension(pathExtension(sourceName)) != ImageFormat::png) return std::nullopt;
    // Also keeps the division below from having a zero divisor.
    if (originalBytes < 1 || resultBytes < 1) return std::nullopt;
    const double ratio = static_cast<double>(resultBytes) / static_cast<double>(originalBytes);
    // Exactly three quarters is not enough: 750 of 1000 bytes gives no offer, 751 does.
    if (!(ratio > disappointingRatio)) return std::nullopt;
    // A copy larger than its original saved nothing: never "saved -20%".
    const auto saved = ratio >= 1.0 ? int64_t{0} : static_cast<int64_t>(std::trunc((1.0 - ratio) * 100.0));
    // The percentage is cut, not rounded, so 875 of 1000 bytes reads as 12%, not 13%. After the
    // ratio test it lies between 0 and 24, well within the buffer.
    char digits[24];
    // to_chars writes no terminating zero, so the string below is built from the range up to this
    // end pointer.
    const auto end = std::to_chars(digits, digits + sizeof digits, saved).ptr;
    const std::string png = imageformat::title(ImageFormat::png);
    const std::string webp = imageformat::title(ImageFormat::webp);
    return ConversionOffer{ImageFormat::webp, "Try WebP",
                           png + " saved " + std::string(digits, end) + "%. This picture usually gets much smaller as a " +
                               webp + ", transparency included."};
}

}  // namespace zendry
