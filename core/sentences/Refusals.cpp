/*
 * Builds the English sentences that explain why a file is turned down or a copy is not made, and
 * recognises them again when they come back as text. Fixed sentences are taken as they are, others
 * are filled with sizes, counts or names, and two groups of functions lead from colour properties
 * and PDF markers to their sentence. feedbackSentence works in reverse: it takes the numbers out
 * of a message, rebuilds candidate sentences with the same functions and looks for an exact match.
 * A new refusal with arguments must therefore be rebuilt there too, or it will not be recognised.
 */
#include "core/sentences/Refusals.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/files/PathName.hpp"
#include "core/imaging/ImageFormat.hpp"
#include "core/imaging/LegacyRaster.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/text/PlatformWords.hpp"
#include "core/text/Sentence.hpp"
#include "core/text/UnicodeText.hpp"
#include "core/video/VideoShare.hpp"

namespace zendry::refusals {

namespace {

// The language is fixed to English because feedbackSentence rebuilds sentences through this same
// path and compares them as whole strings.
std::string fill(Sentence value, const std::vector<PhraseArgument>& arguments) {
    return catalogue::text(value, arguments, Language::english);
}

}  // namespace

// The sentences from here to saveNamesTaken take no arguments, so each hands out a reference
// instead of building a string. Each has a row in catalogue(), which is how feedbackSentence comes
// to know it; a new one needs a row there as well.
const std::string& emptyFile() { return sentence::english(Sentence::emptyFile); }
const std::string& overSizeLimit() { return sentence::english(Sentence::overSizeLimit); }
const std::string& sourceChanged() { return sentence::english(Sentence::sourceChanged); }
const std::string& unreadableSource() { return sentence::english(Sentence::unreadableSource); }
const std::string& diskFull() { return sentence::english(Sentence::diskFull); }
const std::string& unreadableImage() { return sentence::english(Sentence::unreadableImage); }
const std::string& unsupportedFormat() { return sentence::english(Sentence::unsupportedFormat); }
const std::string& animatedImage() { return sentence::english(Sentence::animatedImage); }
const std::string& unsupportedColourMode() { return sentence::english(Sentence::unsupportedColourMode); }
const std::string& sixteenBitImage() { return sentence::english(Sentence::sixteenBitImage); }
const std::string& cmykImage() { return sentence::english(Sentence::cmykImage); }
const std::string& hdrImage() { return sentence::english(Sentence::hdrImage); }
const std::string& multiPageTIFF() { return sentence::english(Sentence::multiPageTIFF); }
const std::string& unknownDimensions() { return sentence::english(Sentence::unknownDimensions); }
const std::string& pdfLockedOrDamaged() { return sentence::english(Sentence::pdfLockedOrDamaged); }
const std::string& pdfNoPages() { return sentence::english(Sentence::pdfNoPages); }
const std::string& pdfPageTooLarge() { return sentence::english(Sentence::pdfPageTooLarge); }
const std::string& pdfImageTooLarge() { return sentence::english(Sentence::pdfImageTooLarge); }
const std::string& pdfTooComplex() { return sentence::english(Sentence::pdfTooComplex); }
const std::string& pdfImagesTooLargeToVerify() { return sentence::english(Sentence::pdfImagesTooLargeToVerify); }
const std::string& pdfUnavailable() { return sentence::english(Sentence::pdfUnavailable); }
const std::string& videoOverSizeLimit() { return sentence::english(Sentence::videoOverSizeLimit); }
const std::string& audioOnly() { return sentence::english(Sentence::audioOnly); }
const std::string& videoNoPicture() { return sentence::english(Sentence::videoNoPicture); }
const std::string& videoSeveralTracks() { return sentence::english(Sentence::videoSeveralTracks); }
const std::string& videoTilted() { return sentence::english(Sentence::videoTilted); }
const std::string& videoAlpha() { return sentence::english(Sentence::videoAlpha); }
const std::string& videoSlowMotion() { return sentence::english(Sentence::videoSlowMotion); }
const std::string& videoColour() { return sentence::english(Sentence::videoColour); }
const std::string& videoTooSmall() { return sentence::english(Sentence::videoTooSmall); }
const std::string& videoTooLong() { return sentence::english(Sentence::videoTooLong); }
const std::string& videoOlderColour() { return sentence::english(Sentence::videoOlderColour); }
const std::string& videoNoSetting() { return sentence::english(Sentence::videoNoSetting); }
const std::string& videoTimestamps() { return sentence::english(Sentence::videoTimestamps); }
const std::string& videoNoRoom() { return sentence::english(Sentence::videoNoRoom); }
const std::string& videoUnavailable() { return sentence::english(Sentence::videoUnavailable); }
const std::string& videoEncodeFailed() { return sentence::english(Sentence::videoEncodeFailed); }
const std::string& videoStalled() { return sentence::english(Sentence::videoStalled); }
const std::string& videoTimeLimit() { return sentence::english(Sentence::videoTimeLimit); }
const std::string& videoAlreadyLight() { return sentence::english(Sentence::videoAlreadyLight); }
const std::string& memoryLimit() { return sentence::english(Sentence::memoryLimit); }
const std::string& storageLimit() { return sentence::english(Sentence::storageLimit); }
const std::string& timeLimit() { return sentence::english(Sentence::timeLimit); }
// Kept apart from diskFull because the suggested action differs: a copy can also be saved to
// another disk.
const std::string& saveDiskFull() { return sentence::english(Sentence::saveDiskFull); }
const std::string& saveNotAllowed() { return sentence::english(Sentence::saveNotAllowed); }
const std::string& saveFailed() { return sentence::english(Sentence::saveFailed); }
const std::string& saveNamesTaken() { return sentence::english(Sentence::saveNamesTaken); }

// A folder has its own sentence because the way out differs: add the files inside it, rather than
// the original file.
std::string notARegularFile(bool isDirectory) {
    return sentence::english(isDirectory ? Sentence::folder : Sentence::notARegularFile);
}

// The product is taken in double, where two large sides cannot overflow, and rounded to whole
// megapixels: 8064 by 6048 is 48,771,072 pixels, so 49. feedbackSentence passes numbers read from
// a message, so a side may be as large as int64_t allows.
std::string tooManyPixels(int64_t width, int64_t height, const std::string& format, int64_t ceilingMegapixels) {
    const double area = std::round(static_cast<double>(width) * static_cast<double>(height) / 1'000'000.0);
    // Sides beyond any real image would overflow the conversion; they are written as the largest count.
    constexpr double most = static_cast<double>(std::numeric_limits<int64_t>::max());
    // As a double the largest int64_t becomes 2^63, one more than the type holds. Hence ">=" and
    // not ">": that value must not reach the cast, whose result would be undefined.
    const int64_t megapixels = std::abs(area) >= most ? (area < 0 ? std::numeric_limits<int64_t>::min()
                                                                  : std::numeric_limits<int64_t>::max())
                                                      : static_cast<int64_t>(area);
    return fill(Sentence::tooManyPixels, {width, height, megapixels, format, ceilingMegapixels});
}

std::string sideTooLong(int64_t width, int64_t height, const std::string& format, int64_t sideCeiling) {
    // The article follows the first letter: "AVIF" gets "An", "WebP" gets "A", and so does an
    // empty format. The test for empty has to come first, because front() needs a character.
    const bool vowel = !format.empty() && std::string_view("AEIOU").find(format.front()) != std::string_view::npos;
    return fill(Sentence::sideTooLong, {width, height, vowel ? "An" : "A", format, sideCeiling});
}

std::string beyondMacOSSide(int64_t width, int64_t height, int64_t sideLimit) {
    return fill(Sentence::beyondMacOSSide, {width, height, sideLimit});
}

// feedbackSentence recognises this sentence and encodeFailed by trying the titles of the image
// formats and legacy rasters, so callers should pass one of those titles.
std::string damaged(const std::string& kind) { return fill(Sentence::damaged, {kind}); }
std::string encodeFailed(const std::string& format) { return fill(Sentence::encodeFailed, {format}); }
// A profile name can be any text, so feedbackSentence cannot rebuild this sentence and goes by the
// words around the name instead.
std::string profileNotConvertible(const std::string& profileName) {
    return fill(Sentence::profileNotConvertible, {profileName});
}
std::string pdfTooManyPages(int64_t pages) { return fill(Sentence::pdfTooManyPages, {pages}); }
// feedbackSentence refills these arguments from a message's first three numbers in this order, so
// the sentence must show page, megapixels and ceiling in that order.
std::string pdfPageTooDetailed(int64_t page, int64_t megapixels, int64_t ceilingMegapixels) {
    return fill(Sentence::pdfPageTooDetailed, {page, megapixels, ceilingMegapixels});
}
std::string queueFull(int64_t notAdded) {
    // Exactly 1 takes the singular sentence; 0 and 12 both take the plural one.
    return fill(notAdded == 1 ? Sentence::queueFullOne : Sentence::queueFullMany, {notAdded});
}

// Judges a file by its attributes, size and name, without opening it; none means there is no
// objection at this stage. Missing facts are not all treated alike: an unknown isRegularFile
// refuses the file, unknown link flags count as no link, and an unknown size passes both limits.
std::optional<std::string> unacceptableFile(std::optional<bool> isRegularFile, std::optional<bool> isDirectory,
                                            std::optional<bool> isSymbolicLink, std::optional<bool> isAliasFile,
                                            std::optional<int64_t> bytes, const std::optional<std::string>& name) {
    const bool link = isSymbolicLink.value_or(false) || isAliasFile.value_or(false);
    // A link or alias is refused even when it is also reported as a regular file. It gets the
    // general sentence and not the one for folders, even if isDirectory is true, since "add the
    // files inside it" would not fit a link.
    if (!isRegularFile.value_or(false) || link) return notARegularFile(isDirectory.value_or(false) && !link);
    // The limit itself is still allowed; one byte more is over it.
    auto over = [&](int64_t limit) { return bytes && *bytes > limit; };
    if (name) {
        // Audio is refused by its name whatever its size, so this test comes before the limits.
        if (videoshare::isAudioName(name)) return audioOnly();
        if (videoshare::isVideoName(name)) {
            if (over(videoshare::sourceLimitBytes)) return videoOverSizeLimit();
            // Leaving here keeps a video from being measured against the general limit below as
            // well.
            return std::nullopt;
        }
    }
    // Files without a name end up here too, so the general limit applies to them.
    if (over(sourceLimitBytes)) return overSizeLimit();
    return std::nullopt;
}

namespace colourmode {

// The first match wins, so the order decides which reason a file with several properties gets: HDR
// with 10 bits is hdr and CMYK with 16 bits is cmyk, neither is deepBits. An RGB or grey image of
// 8 bits with neither flag gives none.
std::optional<ColourMode> refusal(bool isHDR, bool isCMYK, int bitsPerComponent, bool isRGBOrGray) {
    if (isHDR) return ColourMode::hdr;
    if (isCMYK) return ColourMode::cmyk;
    if (bitsPerComponent > 8) return ColourMode::deepBits;
    if (!isRGBOrGray) return ColourMode::other;
    return std::nullopt;
}

const std::string& sentence(ColourMode mode) {
    // There is no default, so a compiler that warns about switches can point out a mode added
    // later. Such a mode would get the general colour sentence until it has a case.
    switch (mode) {
        case ColourMode::hdr: return hdrImage();
        case ColourMode::deepBits: return sixteenBitImage();
        case ColourMode::cmyk: return cmykImage();
        case ColourMode::other: break;
    }
    return unsupportedColourMode();
}

}  // namespace colourmode

namespace pdffeature {

namespace {
// What is known of a PDF feature. The raw name is both read back by fromRawValue and used in the
// record ids of catalogue(), so changing one changes what both accept or give out.
struct Facts {
    std::string_view raw;
    Sentence sentence;
    bool keptInPlace;
};

// The enumerator's value is the row's index, so the rows must stand in the order of PDFFeature. An
// enumerator added in the middle needs its row at the same place, or the later features would take
// each other's names, sentences and flags.
const Facts& facts(PDFFeature feature) {
    static constexpr Facts table[] = {
        {"form", Sentence::pdfForm, true},
        {"signature", Sentence::pdfSignature, false},
        {"protection", Sentence::pdfProtection, false},
        {"tags", Sentence::pdfTags, true},
        {"bookmarks", Sentence::pdfBookmarks, true},
        {"attachments", Sentence::pdfAttachments, false},
        {"automaticActions", Sentence::pdfAutomaticActions, false},
        {"printProfile", Sentence::pdfPrintProfile, false},
        {"pageLinks", Sentence::pdfPageLinks, true},
        {"media", Sentence::pdfMedia, false},
        {"comments", Sentence::pdfComments, true},
    };
    return table[static_cast<std::size_t>(feature)];
}
}  // namespace

std::string_view rawValue(PDFFeature feature) { return facts(feature).raw; }

// Walks allCases and compares exactly, so upper and lower case matter and a feature has to be in
// allCases to be found.
std::optional<PDFFeature> fromRawValue(std::string_view raw) {
    for (PDFFeature feature : allCases)
        if (raw == rawValue(feature)) return feature;
    return std::nullopt;
}

// Expects the token with its leading slash and compares it whole: "/Sig" gives signature, while
// "Sig" and "/SigFlags" give none. Several names may lead to one feature, as "/AcroForm", "/XFA"
// and "/Widget" all lead to form.
std::optional<PDFFeature> fromPdfName(std::string_view token) {
    struct Token {
        std::string_view name;
        PDFFeature feature;
    };
    static constexpr Token tokens[] = {
        {"/AcroForm", PDFFeature::form},
        {"/XFA", PDFFeature::form},
        {"/Widget", PDFFeature::form},
        {"/ByteRange", PDFFeature::signature},
        {"/Sig", PDFFeature::signature},
        {"/Perms", PDFFeature::signature},
        {"/Encrypt", PDFFeature::protection},
        {"/StructTreeRoot", PDFFeature::tags},
        {"/MarkInfo", PDFFeature::tags},
        {"/Outlines", PDFFeature::bookmarks},
        {"/EmbeddedFiles", PDFFeature::attachments},
        {"/Collection", PDFFeature::attachments},
        {"/AF", PDFFeature::attachments},
        {"/FileAttachment", PDFFeature::attachments},
        {"/AA", PDFFeature::automaticActions},
        {"/JavaScript", PDFFeature::automaticActions},
        {"/OutputIntents", PDFFeature::printProfile},
        {"/GTS_PDFXVersion", PDFFeature::printProfile},
        {"/RichMedia", PDFFeature::media},
        {"/Movie", PDFFeature::media},
        {"/Sound", PDFFeature::media},
    };
    for (const Token& t : tokens)
        if (t.name == token) return t.feature;
    return std::nullopt;
}

// Subtypes are expected without the slash that fromPdfName wants. A missing subtype and one not
// named here, such as "Highlight", count as comments, so an annotation gets a feature in every
// case.
PDFFeature fromAnnotation(const std::optional<std::string>& subtype) {
    if (!subtype) return PDFFeature::comments;
    const std::string& s = *subtype;
    if (s == "Link") return PDFFeature::pageLinks;
    if (s == "Widget") return PDFFeature::form;
    if (s == "FileAttachment") return PDFFeature::attachments;
    if (s == "Movie" || s == "Sound" || s == "Screen" || s == "RichMedia") return PDFFeature::media;
    return PDFFeature::comments;
}

// Action types carry the slash and are compared whole, which is why "/GoToR" and "/GoToE" are
// listed beside "/GoTo". Whatever is not listed, "/JavaScript" or an unknown type alike, falls to
// automaticActions, whose keptInPlace flag is false.
PDFFeature fromAction(std::string_view actionType) {
    for (std::string_view moving : {"/GoTo", "/GoToR", "/GoToE", "/Named", "/Thread"})
        if (actionType == moving) return PDFFeature::pageLinks;
    return PDFFeature::automaticActions;
}

const std::string& sentence(PDFFeature feature) { return sentence::english(facts(feature).sentence); }
bool keptInPlace(PDFFeature feature) { return facts(feature).keptInPlace; }

// fromPdfName knows each of these names, so a hit can be turned into a feature and its sentence.
// All but "/XFA", which leads to form, belong to features whose keptInPlace flag is false.
const std::set<std::string>& documentKeys() {
    static const std::set<std::string> keys{"/Encrypt",      "/ByteRange", "/Sig",           "/Perms",
                                            "/EmbeddedFiles", "/AA",        "/JavaScript",    "/OutputIntents",
                                            "/GTS_PDFXVersion", "/Collection", "/AF",         "/XFA"};
    return keys;
}
// Written with the slash, as fromPdfName expects: the first gives attachments, the other three
// give media. The slash has to come off before one of them is handed to fromAnnotation.
const std::set<std::string>& annotationSubtypes() {
    static const std::set<std::string> keys{"/FileAttachment", "/RichMedia", "/Movie", "/Sound"};
    return keys;
}
// Through fromPdfName these lead to form, tags and bookmarks, whose keptInPlace flag is true in
// the facts table. A change to that flag or to this set has to be carried over to the other.
const std::set<std::string>& keptInPlaceKeys() {
    static const std::set<std::string> keys{"/AcroForm", "/StructTreeRoot", "/MarkInfo", "/Outlines"};
    return keys;
}
// fromPdfName knows none of these names, so a hit in this set has no feature and no sentence of
// its own.
const std::set<std::string>& pdfKitDropsKeys() {
    static const std::set<std::string> keys{"/Names",      "/Dests",      "/Lang",       "/ViewerPreferences",
                                            "/Threads",    "/PageMode",   "/PageLayout", "/Extensions",
                                            "/SpiderInfo", "/Version",    "/Thumb"};
    return keys;
}

}  // namespace pdffeature

// Gathers the refusals as records of an id, an English sentence and, where there is one, a next
// step. The list is built on the first call and shared afterwards. Sentences with arguments stand
// here filled with sample values, so a real one with other numbers or names does not match its
// record and has to be rebuilt by feedbackSentence.
const std::vector<RefusalRecord>& catalogue() {
    static const std::vector<RefusalRecord> records = [] {
        using std::nullopt;
        // The id is the sentence catalogue's own; feedbackSentence picks out one record by it.
        auto record = [](Sentence value, std::string sentence, std::optional<std::string> action) {
            return RefusalRecord{std::string(zendry::catalogue::id(value)), std::move(sentence), std::move(action)};
        };
        // For sentences without arguments; leaving out the action means no next step is offered.
        auto fixed = [&](Sentence value, std::optional<std::string> action = nullopt) {
            return record(value, sentence::english(value), std::move(action));
        };
        // The id is put together from the raw name, so the feature form becomes "pdf.form".
        auto feature = [](PDFFeature f, std::optional<std::string> action) {
            return RefusalRecord{"pdf." + std::string(pdffeature::rawValue(f)), pdffeature::sentence(f),
                                 std::move(action)};
        };
        using S = Sentence;
        using F = PDFFeature;
        // The samples go through the same builders as real refusals: 8064 by 6048 comes out as 49
        // megapixels against a ceiling of 40, and queueFull(12) takes the plural sentence. The id
        // "queueFull" is written out because one record stands for both the singular and the
        // plural sentence.
        return std::vector<RefusalRecord>{
            fixed(S::emptyFile),
            fixed(S::overSizeLimit),
            record(S::folder, notARegularFile(true), "Add the files inside it"),
            record(S::notARegularFile, notARegularFile(false), "Add the original file"),
            fixed(S::sourceChanged, "Add it again"),
            fixed(S::unreadableSource, "Check its permissions in " + std::string(platformwords::fileManager.english)),
            fixed(S::diskFull, "Free up some space"),
            fixed(S::unreadableImage),
            fixed(S::unsupportedFormat, "Save it as PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV"),
            fixed(S::animatedImage),
            fixed(S::unsupportedColourMode, "Export an 8-bit sRGB copy"),
            fixed(S::sixteenBitImage, "Export an 8-bit sRGB copy"),
            fixed(S::cmykImage, "Convert it to sRGB"),
            fixed(S::hdrImage, "Export a standard 8-bit sRGB copy"),
            fixed(S::multiPageTIFF, "Export the page you need as a PNG or JPEG"),
            record(S::tooManyPixels, tooManyPixels(8064, 6048, "JPEG", 40), "Export a smaller copy"),
            record(S::sideTooLong, sideTooLong(20000, 1500, "WebP", 16383), nullopt),
            record(S::beyondMacOSSide, beyondMacOSSide(4, 200001, 200000), nullopt),
            fixed(S::unknownDimensions),
            record(S::damaged, damaged("JPEG"), nullopt),
            record(S::encodeFailed, encodeFailed("WebP"), nullopt),
            record(S::profileNotConvertible, profileNotConvertible("Camera RGB"), "Export an sRGB copy"),
            fixed(S::pdfLockedOrDamaged, "Remove the password or export it again"),
            fixed(S::pdfNoPages),
            record(S::pdfTooManyPages, pdfTooManyPages(140), "Split it into parts of 100 pages or fewer"),
            fixed(S::pdfPageTooLarge),
            fixed(S::pdfImageTooLarge),
            record(S::pdfPageTooDetailed, pdfPageTooDetailed(3, 62, 40), "Scan it at 300 dpi"),
            fixed(S::pdfTooComplex),
            fixed(S::pdfImagesTooLargeToVerify),
            feature(F::form, "A flattened copy can be compressed"),
            feature(F::signature, nullopt),
            feature(F::protection, "Remove them"),
            feature(F::tags, "A copy without tags can be compressed"),
            feature(F::bookmarks, "A copy without bookmarks can be compressed"),
            feature(F::attachments, "Save and remove them"),
            feature(F::automaticActions, nullopt),
            feature(F::printProfile, nullopt),
            feature(F::pageLinks, "A copy without them can be compressed"),
            feature(F::media, nullopt),
            feature(F::comments, "A flattened copy can be compressed"),
            fixed(S::pdfUnavailable),
            fixed(S::videoOverSizeLimit),
            fixed(S::audioOnly),
            fixed(S::videoNoPicture),
            fixed(S::videoSeveralTracks),
            fixed(S::videoTilted, "Export it upright"),
            fixed(S::videoAlpha),
            fixed(S::videoSlowMotion),
            fixed(S::videoColour),
            fixed(S::videoTooSmall),
            fixed(S::videoTooLong, "Trim it"),
            fixed(S::videoOlderColour),
            fixed(S::videoNoSetting),
            fixed(S::videoTimestamps),
            fixed(S::videoNoRoom, "Free up some space"),
            fixed(S::videoUnavailable),
            fixed(S::videoEncodeFailed),
            fixed(S::videoStalled),
            fixed(S::videoTimeLimit),
            fixed(S::videoAlreadyLight),
            RefusalRecord{"queueFull", queueFull(12), "Clear finished files, then add them again"},
            fixed(S::memoryLimit),
            fixed(S::storageLimit),
            fixed(S::timeLimit),
            fixed(S::saveDiskFull, "Free up some space, or save the copy to another disk"),
            fixed(S::saveNotAllowed, "Save the copy to another folder"),
            fixed(S::saveFailed, "Save it again, or save it to another folder"),
            fixed(S::saveNamesTaken, "Save the copy to another folder"),
        };
    }();
    return records;
}

// Gives back a known refusal word for word, a profile refusal with its name masked, and none for
// anything else. isHuman in ErrorFallback asks only whether there is a result, so a looser match
// here would also widen what users are shown unchanged.
std::optional<std::string> feedbackSentence(std::string_view message) {
    // The message's numbers, split at every character that is not an ASCII digit.
    std::vector<int64_t> numbers;
    // A message holding 8064, 6048, 49 and 40 among its words yields these four in that order; the
    // candidates below depend on the positions.
    for (std::size_t i = 0; i < message.size();) {
        if (message[i] < '0' || message[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
        int64_t value = 0;
        const auto parsed = std::from_chars(message.data() + i, message.data() + end, value);
        // A run of digits too long for int64_t is left out, and the numbers after it move up one
        // place. That needs no handling of its own, since the comparison of whole sentences
        // decides in the end.
        if (parsed.ec == std::errc()) numbers.push_back(value);
        i = end;
    }

    // The format is not read out of the message; each title is tried in turn. A format added to
    // allCases is covered without a change here.
    std::vector<std::string> titles;
    for (ImageFormat format : imageformat::allCases) titles.push_back(imageformat::title(format));
    for (LegacyRaster raster : legacyraster::allCases) titles.push_back(legacyraster::title(raster));

    // The profile record is left out by its id, so the text compared below must stay equal to the
    // id that the sentence catalogue gives it. Otherwise its sample sentence would be returned
    // with the name in it.
    std::vector<std::string> known;
    // The profile sentence's sample holds a real-looking name; it is masked below like any other.
    for (const RefusalRecord& record : catalogue())
        if (record.id != "profileNotConvertible") known.push_back(record.sentence);
    // These sentences have no record in catalogue(), so they are added one by one.
    for (const std::string* s : {&ConversionPlan::jpegIsNotATarget(), &ConversionPlan::transparentHEICIsNotAJPEG(),
                                 &ConversionPlan::grayscaleHEICIsNotAJPEG(), &ConversionPlan::pngIsNotATarget(),
                                 &ConversionPlan::heicIsNotATarget(), &ConversionPlan::heicHasNoReferenceDecoder(),
                                 &ConversionPlan::pdfHasNoImageTarget()})
        known.push_back(*s);
    for (const std::string& title : titles) {
        known.push_back(damaged(title));
        known.push_back(encodeFailed(title));
    }
    // Each test of the count keeps the indexing under it in range. The numbers are tried in every
    // sentence they could fill, whatever the message is about; a wrong candidate just fails the
    // comparison.
    if (!numbers.empty()) {
        known.push_back(pdfTooManyPages(numbers[0]));
        known.push_back(queueFull(numbers[0]));
    }
    // The numbers 20000, 1500 and 16383, for example, are tried as page, megapixels and ceiling,
    // then as width, height and limit, and once more for each title as the sides and ceiling of
    // sideTooLong.
    if (numbers.size() >= 3) {
        known.push_back(pdfPageTooDetailed(numbers[0], numbers[1], numbers[2]));
        known.push_back(beyondMacOSSide(numbers[0], numbers[1], numbers[2]));
        for (const std::string& title : titles) known.push_back(sideTooLong(numbers[0], numbers[1], title, numbers[2]));
    }
    // The third number is passed over because tooManyPixels works out the megapixels from the
    // sides. With 8064, 6048, 49 and 40, the ceiling is 40 and the 49 must come out again by
    // itself, or the sentences differ.
    if (numbers.size() >= 4)
        for (const std::string& title : titles)
            known.push_back(tooManyPixels(numbers[0], numbers[1], title, numbers[3]));

    // Only whole equality counts, so one added word is enough to keep a message from being
    // returned. What does pass consists of known wording, format titles and numbers.
    for (const std::string& sentence : known)
        if (sentence == message) return std::string(message);

    // The one refusal that carries outside text: the profile's name never reaches a report.
    const std::string& frame = sentence::english(Sentence::profileNotConvertible);
    // The English sentence must hold "%@", the two-byte slot for the name. What stands before and
    // after it is all that identifies a profile refusal.
    const std::size_t slot = frame.find("%@");
    const std::string_view prefix = std::string_view(frame).substr(0, slot);
    const std::string_view suffix = std::string_view(frame).substr(slot + 2);
    // Having more graphemes than both ends together means that something stands between them, and
    // that the two ends do not share characters of a short message. If the ends count 30
    // graphemes, a message needs at least 31.
    if (unicodetext::graphemeCount(prefix) + unicodetext::graphemeCount(suffix) < unicodetext::graphemeCount(message) &&
        message.starts_with(prefix) && message.ends_with(suffix))
        return std::string(prefix) + "…" + std::string(suffix);
    return std::nullopt;
}

}  // namespace zendry::refusals
