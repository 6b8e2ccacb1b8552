#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/process/WorkLimits.hpp"

namespace zendry {

// Every sentence that says why a file was refused or left as it is, so that every producer writes the
// same words for the same cause. Each is English and equals a Sentence template filled with its values,
// which is how the phrase book finds its Spanish.
namespace refusals {

// The largest file the image and PDF routes accept (200 MiB), of which overSizeLimit speaks.
inline constexpr int64_t sourceLimitBytes = 209'715'200;

// Source file
const std::string& emptyFile();
const std::string& overSizeLimit();
const std::string& sourceChanged();
const std::string& unreadableSource();
const std::string& diskFull();
// Image
const std::string& unreadableImage();
const std::string& unsupportedFormat();
const std::string& animatedImage();
const std::string& unsupportedColourMode();
const std::string& sixteenBitImage();
const std::string& cmykImage();
const std::string& hdrImage();
const std::string& multiPageTIFF();
const std::string& unknownDimensions();
// PDF
const std::string& pdfLockedOrDamaged();
const std::string& pdfNoPages();
const std::string& pdfPageTooLarge();
const std::string& pdfImageTooLarge();
const std::string& pdfTooComplex();
const std::string& pdfImagesTooLargeToVerify();
const std::string& pdfUnavailable();
// Video
const std::string& videoOverSizeLimit();
const std::string& audioOnly();
const std::string& videoNoPicture();
const std::string& videoSeveralTracks();
const std::string& videoTilted();
const std::string& videoAlpha();
const std::string& videoSlowMotion();
const std::string& videoColour();
const std::string& videoTooSmall();
const std::string& videoTooLong();
const std::string& videoOlderColour();
const std::string& videoNoSetting();
const std::string& videoTimestamps();
const std::string& videoNoRoom();
const std::string& videoUnavailable();
const std::string& videoEncodeFailed();
const std::string& videoStalled();
const std::string& videoTimeLimit();
const std::string& videoAlreadyLight();
// Run limits
const std::string& memoryLimit();
const std::string& storageLimit();
const std::string& timeLimit();
// Saving
const std::string& saveDiskFull();
const std::string& saveNotAllowed();
const std::string& saveFailed();
const std::string& saveNamesTaken();

// Builders; integers are plain decimal digits.
std::string notARegularFile(bool isDirectory);
// The area is width × height in megapixels, rounded half away from zero.
std::string tooManyPixels(int64_t width, int64_t height, const std::string& format, int64_t ceilingMegapixels);
// "An" before a title starting with an upper-case vowel, "A" otherwise.
std::string sideTooLong(int64_t width, int64_t height, const std::string& format, int64_t sideCeiling);
std::string beyondMacOSSide(int64_t width, int64_t height, int64_t sideLimit);
std::string damaged(const std::string& kind);
std::string encodeFailed(const std::string& format);
std::string profileNotConvertible(const std::string& profileName);
std::string pdfTooManyPages(int64_t pages);
std::string pdfPageTooDetailed(int64_t page, int64_t megapixels, int64_t ceilingMegapixels);
// One file is singular; every other count, zero included, is plural.
std::string queueFull(int64_t notAdded);
inline const std::string& timeLimitSentence(const WorkLimits& limits) { return limits.timeSentence; }

// The refusal for an item about to be compressed, from its attributes (absent when unreadable), its size
// and its name or path; none when it may go ahead. An absent size never refuses.
std::optional<std::string> unacceptableFile(std::optional<bool> isRegularFile, std::optional<bool> isDirectory,
                                            std::optional<bool> isSymbolicLink, std::optional<bool> isAliasFile,
                                            std::optional<int64_t> bytes, const std::optional<std::string>& name);

// Colour modes that cannot be compressed.
enum class ColourMode { hdr, deepBits, cmyk, other };

namespace colourmode {
inline constexpr std::array<ColourMode, 4> allCases{ColourMode::hdr, ColourMode::deepBits, ColourMode::cmyk,
                                                    ColourMode::other};
// The first that holds: HDR, CMYK, more than 8 bits per component, neither RGB nor grey; none otherwise.
std::optional<ColourMode> refusal(bool isHDR, bool isCMYK, int bitsPerComponent, bool isRGBOrGray);
const std::string& sentence(ColourMode mode);
}  // namespace colourmode

// What a PDF holds that the system will not change.
enum class PDFFeature { form, signature, protection, tags, bookmarks, attachments, automaticActions, printProfile,
                        pageLinks, media, comments };

namespace pdffeature {
inline constexpr std::array<PDFFeature, 11> allCases{
    PDFFeature::form,        PDFFeature::signature,        PDFFeature::protection,   PDFFeature::tags,
    PDFFeature::bookmarks,   PDFFeature::attachments,      PDFFeature::automaticActions,
    PDFFeature::printProfile, PDFFeature::pageLinks,       PDFFeature::media,        PDFFeature::comments};

// The case name ("pageLinks").
std::string_view rawValue(PDFFeature feature);
std::optional<PDFFeature> fromRawValue(std::string_view raw);
// The feature a name token (with its "/") reveals; exact and case-sensitive.
std::optional<PDFFeature> fromPdfName(std::string_view token);
// By annotation subtype without its "/"; no subtype and unknown subtypes count as comments.
PDFFeature fromAnnotation(const std::optional<std::string>& subtype);
// By action type with its "/": moving within or between documents is a page link, anything else an
// automatic action.
PDFFeature fromAction(std::string_view actionType);

const std::string& sentence(PDFFeature feature);
// The features the in-place PDF route carries over unchanged.
bool keptInPlace(PDFFeature feature);

const std::set<std::string>& documentKeys();
const std::set<std::string>& annotationSubtypes();
const std::set<std::string>& keptInPlaceKeys();
const std::set<std::string>& pdfKitDropsKeys();
}  // namespace pdffeature

// One refusal under a stable identifier, with a sample sentence and its advice (no final full stop).
struct RefusalRecord {
    std::string id;
    std::string sentence;
    std::optional<std::string> action;
    bool operator==(const RefusalRecord&) const = default;
};

// The 68 refusals, built once.
const std::vector<RefusalRecord>& catalogue();

// The message as it may go into a feedback report: itself when it is a sentence the refusal or conversion
// rules would write for the numbers it holds; the colour-profile sentence with the profile's name replaced
// by "…"; none for anything else, so no other text reaches a report.
std::optional<std::string> feedbackSentence(std::string_view message);

}  // namespace refusals
}  // namespace zendry
