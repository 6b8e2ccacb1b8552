/*
 * Pins the catalogue of refusal sentences and the filter that decides which of them may be sent as
 * feedback. The first test compares the records with a table by position, then ties their texts to
 * the Sentence templates and to the builder functions. The second test gives the filter finished
 * messages and expects back the same text, a text with its free part masked, or nothing. Together
 * they keep a sentence, its advice and its recognition in step, so a change of wording usually has
 * to be made on both sides.
 */
#include "core/sentences/Refusals.hpp"

#include <gtest/gtest.h>

#include "core/jobs/ConversionPlan.hpp"
#include "core/text/Sentence.hpp"

namespace zendry {
namespace {

using refusals::feedbackSentence;

TEST(RefusalCatalogueTest, RecordsInOrderWithTheirAdvice) {
    // Order matters here, because records are compared by index. A new record has to be inserted
    // at the same place in this table, and one placed early also shifts the fixed indexes 16, 17,
    // 30 and 61 used further down. An entry without a value says that the record must offer no
    // advice, so advice added later fails the test until it is listed.
    const std::pair<const char*, std::optional<std::string>> expected[] = {
        {"emptyFile", std::nullopt},
        {"overSizeLimit", std::nullopt},
        {"folder", "Add the files inside it"},
        {"notARegularFile", "Add the original file"},
        {"sourceChanged", "Add it again"},
        {"unreadableSource", "Check its permissions in your file manager"},
        {"diskFull", "Free up some space"},
        {"unreadableImage", std::nullopt},
        {"unsupportedFormat", "Save it as PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV"},
        {"animatedImage", std::nullopt},
        {"unsupportedColourMode", "Export an 8-bit sRGB copy"},
        {"sixteenBitImage", "Export an 8-bit sRGB copy"},
        {"cmykImage", "Convert it to sRGB"},
        {"hdrImage", "Export a standard 8-bit sRGB copy"},
        {"multiPageTIFF", "Export the page you need as a PNG or JPEG"},
        {"tooManyPixels", "Export a smaller copy"},
        {"sideTooLong", std::nullopt},
        {"beyondMacOSSide", std::nullopt},
        {"unknownDimensions", std::nullopt},
        {"damaged", std::nullopt},
        {"encodeFailed", std::nullopt},
        {"profileNotConvertible", "Export an sRGB copy"},
        {"pdfLockedOrDamaged", "Remove the password or export it again"},
        {"pdfNoPages", std::nullopt},
        {"pdfTooManyPages", "Split it into parts of 100 pages or fewer"},
        {"pdfPageTooLarge", std::nullopt},
        {"pdfImageTooLarge", std::nullopt},
        {"pdfPageTooDetailed", "Scan it at 300 dpi"},
        {"pdfTooComplex", std::nullopt},
        {"pdfImagesTooLargeToVerify", std::nullopt},
        {"pdf.form", "A flattened copy can be compressed"},
        {"pdf.signature", std::nullopt},
        {"pdf.protection", "Remove them"},
        {"pdf.tags", "A copy without tags can be compressed"},
        {"pdf.bookmarks", "A copy without bookmarks can be compressed"},
        {"pdf.attachments", "Save and remove them"},
        {"pdf.automaticActions", std::nullopt},
        {"pdf.printProfile", std::nullopt},
        {"pdf.pageLinks", "A copy without them can be compressed"},
        {"pdf.media", std::nullopt},
        {"pdf.comments", "A flattened copy can be compressed"},
        {"pdfUnavailable", std::nullopt},
        {"videoOverSizeLimit", std::nullopt},
        {"audioOnly", std::nullopt},
        {"videoNoPicture", std::nullopt},
        {"videoSeveralTracks", std::nullopt},
        {"videoTilted", "Export it upright"},
        {"videoAlpha", std::nullopt},
        {"videoSlowMotion", std::nullopt},
        {"videoColour", std::nullopt},
        {"videoTooSmall", std::nullopt},
        {"videoTooLong", "Trim it"},
        {"videoOlderColour", std::nullopt},
        {"videoNoSetting", std::nullopt},
        {"videoTimestamps", std::nullopt},
        {"videoNoRoom", "Free up some space"},
        {"videoUnavailable", std::nullopt},
        {"videoEncodeFailed", std::nullopt},
        {"videoStalled", std::nullopt},
        {"videoTimeLimit", std::nullopt},
        {"videoAlreadyLight", std::nullopt},
        {"queueFull", "Clear finished files, then add them again"},
        {"memoryLimit", std::nullopt},
        {"storageLimit", std::nullopt},
        {"timeLimit", std::nullopt},
        {"saveDiskFull", "Free up some space, or save the copy to another disk"},
        {"saveNotAllowed", "Save the copy to another folder"},
        {"saveFailed", "Save it again, or save it to another folder"},
        {"saveNamesTaken", "Save the copy to another folder"},
    };
    const auto& records = refusals::catalogue();
    // Stops the test on a different length, because the loop below uses one index for both lists
    // and would read past the end of the shorter one.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].id, expected[i].first) << i;
        // Compares the optional values themselves, so advice that is missing and advice that is an
        // empty string are not the same.
        EXPECT_EQ(records[i].action, expected[i].second) << records[i].id;
        // Every advice is a phrase of its own sentence.
        if (records[i].action) {
            // The advice has to occur word for word, with the same capital letters, so rewording
            // the sentence alone breaks this check.
            EXPECT_NE(records[i].sentence.find(*records[i].action), std::string::npos) << records[i].id;
        }
    }
    // Fixed sentences are the Sentence templates of their ids; builders give their samples.
    for (const auto& entry : catalogue::entries<Sentence>()) {
        // Matches the two lists by id, since their orders need not agree. An id found in only one
        // of them is passed over without a failure.
        for (const auto& record : records) {
            // A template with placeholders is skipped because its record holds a sample with the
            // values filled in, which can't equal the raw template.
            if (record.id == entry.id && Phrase::placeholders(entry.phrase.english).empty()) {
                EXPECT_EQ(record.sentence, entry.phrase.english) << record.id;
            }
        }
    }
    // Records with variable parts are checked through their builder, using the sample values the
    // catalogue was made with: a side of 20000 against a WebP limit of 16383.
    EXPECT_EQ(records[16].sentence, refusals::sideTooLong(20000, 1500, "WebP", 16383));
    // Written out in full so that the builder's wording is pinned too. The sample side of 200001
    // is just one pixel over the limit.
    EXPECT_EQ(records[17].sentence,
              "This image is 4 × 200001 pixels. The system can't open an image over 200000 pixels on a side, so it was "
              "left as it is.");
    // The ids that begin with "pdf." take their text from the PDF feature list, and the form
    // record stands in for that link here.
    EXPECT_EQ(records[30].sentence, refusals::pdffeature::sentence(refusals::PDFFeature::form));
    // The sample count of 12 gives the plural wording. The singular is covered in the feedback
    // test through queueFull(1).
    EXPECT_EQ(records[61].sentence,
              "12 files weren't added: the list holds 50. Clear finished files, then add them again.");
}

// Passing the filter takes more than a familiar beginning: the whole message has to be one that
// the builders could have produced with the values found in it.
TEST(RefusalCatalogueTest, FeedbackPassesOnlySentencesTheSystemWrites) {
    // One expected text serves for each profile name, because the name is replaced by an ellipsis
    // whatever it contains.
    const std::string profileMasked =
        "Zendry couldn't convert this image's color profile (…) to sRGB. Export an sRGB copy, then add it.";
    // The values in a message have to agree with each other. 8064 × 6048 is 48,771,072 pixels,
    // which rounds to 49 megapixels, so the same sentence with 48 is refused. Grammar counts as
    // well: "An WebP" and "3 file wasn't" are refused because the builders don't write them. GIF
    // is accepted as a damaged format and PSD is not. A profile name may hold slashes, spaces or
    // symbols and is masked, but an empty one is refused. A path after a complete sentence makes
    // the whole message fail. The two ConversionPlan sentences pass although they are built
    // outside the refusals.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"This file is empty.", "This file is empty."},
        {refusals::unreadableSource(), refusals::unreadableSource()},
        {"This PDF has 140 pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add them.",
         "This PDF has 140 pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add them."},
        // "1,400" reads as 1 and 400.
        {"This PDF has 1,400 pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add "
         "them.",
         std::nullopt},
        {"This GIF is damaged or incomplete, so no smaller copy was made.",
         "This GIF is damaged or incomplete, so no smaller copy was made."},
        {"This PSD is damaged or incomplete, so no smaller copy was made.", std::nullopt},
        {"Zendry couldn't make a BMP copy of this image, so it was left as it is.",
         "Zendry couldn't make a BMP copy of this image, so it was left as it is."},
        {"This image is 8064 × 6048 pixels, about 49 megapixels. Zendry handles WebP up to 40. Export a smaller copy, "
         "then add it.",
         "This image is 8064 × 6048 pixels, about 49 megapixels. Zendry handles WebP up to 40. Export a smaller copy, "
         "then add it."},
        {"This image is 8064 × 6048 pixels, about 48 megapixels. Zendry handles WebP up to 40. Export a smaller copy, "
         "then add it.",
         std::nullopt},
        {"This image is 9000 × 20 pixels. A TIFF can be at most 8000 pixels on each side, so it was left as it is.",
         "This image is 9000 × 20 pixels. A TIFF can be at most 8000 pixels on each side, so it was left as it is."},
        {"This image is 9000 × 20 pixels. An WebP can be at most 8000 pixels on each side, so it was left as it is.",
         std::nullopt},
        {refusals::beyondMacOSSide(5, 300000, 200000), refusals::beyondMacOSSide(5, 300000, 200000)},
        {refusals::pdfPageTooDetailed(7, 90, 40), refusals::pdfPageTooDetailed(7, 90, 40)},
        {refusals::queueFull(3), refusals::queueFull(3)},
        {refusals::queueFull(1), refusals::queueFull(1)},
        {"3 file wasn't added: the list holds 50. Clear finished files, then add it again.", std::nullopt},
        {"Zendry couldn't convert this image's color profile (Camera RGB) to sRGB. Export an sRGB copy, then add it.",
         profileMasked},
        {refusals::profileNotConvertible("x"), profileMasked},
        {refusals::profileNotConvertible("/Users/ana/Secret ✨ profile.icc"), profileMasked},
        {"Zendry couldn't convert this image's color profile () to sRGB. Export an sRGB copy, then add it.",
         std::nullopt},
        {ConversionPlan::heicIsNotATarget(), ConversionPlan::heicIsNotATarget()},
        {ConversionPlan::pdfHasNoImageTarget(), ConversionPlan::pdfHasNoImageTarget()},
        {"Could not start cwebp.", std::nullopt},
        {"This file is empty. /home/ana/photo.png", std::nullopt},
        {"", std::nullopt},
        // A number too large for 64 bits is dropped, so nothing lines up with it.
        {"This PDF has 99999999999999999999 pages. Zendry handles up to 100. Split it into parts of 100 pages or "
         "fewer, then add them.",
         std::nullopt},
    };
    // The comparison is between optional values, so a message that should be dropped fails if the
    // filter returns an empty string instead of nothing. The message is printed on a failure to
    // show which case it was.
    for (const auto& [message, expected] : cases) EXPECT_EQ(feedbackSentence(message), expected) << message;
}

}  // namespace
}  // namespace zendry
