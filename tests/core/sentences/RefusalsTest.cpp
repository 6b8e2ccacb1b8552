/*
 * Pins the wording of the messages that turn away a file, image, PDF, video or save, and the rules
 * that choose among them. Fixed messages are compared with the English text of a Sentence value,
 * while messages built from arguments are compared with whole literal strings. The later tests
 * hand plain facts, such as file attributes, colour flags and PDF names, to the classifiers and
 * compare the answer with a message or an enum value. No real file is opened, so a rule can be
 * exercised just by changing the values passed in.
 */
#include "core/sentences/Refusals.hpp"

#include <set>

#include <gtest/gtest.h>

#include "core/text/Sentence.hpp"

namespace zendry {
namespace {

using namespace refusals;

TEST(RefusalsTest, FixedSentencesAreTheirSentenceTemplates) {
    // The pointer type admits only functions that take no arguments and return a const string
    // reference, so messages built from arguments can't be listed here and have their own table in
    // the next test. Each row ties one function to the enum value whose English text it must
    // return; a function wired to its neighbour's value fails on its own row.
    const std::pair<const std::string& (*)(), Sentence> members[] = {
        {emptyFile, Sentence::emptyFile},
        {overSizeLimit, Sentence::overSizeLimit},
        {sourceChanged, Sentence::sourceChanged},
        {unreadableSource, Sentence::unreadableSource},
        {diskFull, Sentence::diskFull},
        {unreadableImage, Sentence::unreadableImage},
        {unsupportedFormat, Sentence::unsupportedFormat},
        {animatedImage, Sentence::animatedImage},
        {unsupportedColourMode, Sentence::unsupportedColourMode},
        {sixteenBitImage, Sentence::sixteenBitImage},
        {cmykImage, Sentence::cmykImage},
        {hdrImage, Sentence::hdrImage},
        {multiPageTIFF, Sentence::multiPageTIFF},
        {unknownDimensions, Sentence::unknownDimensions},
        {pdfLockedOrDamaged, Sentence::pdfLockedOrDamaged},
        {pdfNoPages, Sentence::pdfNoPages},
        {pdfPageTooLarge, Sentence::pdfPageTooLarge},
        {pdfImageTooLarge, Sentence::pdfImageTooLarge},
        {pdfTooComplex, Sentence::pdfTooComplex},
        {pdfImagesTooLargeToVerify, Sentence::pdfImagesTooLargeToVerify},
        {pdfUnavailable, Sentence::pdfUnavailable},
        {videoOverSizeLimit, Sentence::videoOverSizeLimit},
        {audioOnly, Sentence::audioOnly},
        {videoNoPicture, Sentence::videoNoPicture},
        {videoSeveralTracks, Sentence::videoSeveralTracks},
        {videoTilted, Sentence::videoTilted},
        {videoAlpha, Sentence::videoAlpha},
        {videoSlowMotion, Sentence::videoSlowMotion},
        {videoColour, Sentence::videoColour},
        {videoTooSmall, Sentence::videoTooSmall},
        {videoTooLong, Sentence::videoTooLong},
        {videoOlderColour, Sentence::videoOlderColour},
        {videoNoSetting, Sentence::videoNoSetting},
        {videoTimestamps, Sentence::videoTimestamps},
        {videoNoRoom, Sentence::videoNoRoom},
        {videoUnavailable, Sentence::videoUnavailable},
        {videoEncodeFailed, Sentence::videoEncodeFailed},
        {videoStalled, Sentence::videoStalled},
        {videoTimeLimit, Sentence::videoTimeLimit},
        {videoAlreadyLight, Sentence::videoAlreadyLight},
        {memoryLimit, Sentence::memoryLimit},
        {storageLimit, Sentence::storageLimit},
        {timeLimit, Sentence::timeLimit},
        {saveDiskFull, Sentence::saveDiskFull},
        {saveNotAllowed, Sentence::saveNotAllowed},
        {saveFailed, Sentence::saveFailed},
        {saveNamesTaken, Sentence::saveNamesTaken},
    };
    // One assertion serves the whole table, so the catalogue id is streamed to tell which row
    // failed.
    for (const auto& [member, value] : members) EXPECT_EQ(member(), sentence::english(value)) << catalogue::id(value);
    // This text is stored as one template but must equal two others joined by a spaced middle dot.
    // Changing the wording of either part means changing the joined template too, which the table
    // above would not reveal.
    EXPECT_EQ(videoAlreadyLight(),
              sentence::english(Sentence::originalKept) + " · " + sentence::english(Sentence::videoAlreadyLightNote));
    // The kind of work limit selects the message: standard work reports the general time limit,
    // video work its own.
    EXPECT_EQ(timeLimitSentence(WorkLimits::standard), timeLimit());
    EXPECT_EQ(timeLimitSentence(WorkLimits::video), videoTimeLimit());
}

TEST(RefusalsTest, BuildersFillTheirTemplates) {
    // Expected texts are typed out in full so that rounding, article, plural and spacing are all
    // checked together. For example, 8064 × 6048 is 48,771,072 pixels and must read as 49
    // megapixels. An empty format name still gets the article "A" and leaves two spaces in a row.
    // In queueFull only 1 takes the singular "file wasn't" and "it"; 0 is plural like 2 and 12.
    // The side limit applies to either side, so 4 × 200001 is refused for its height.
    const std::pair<std::string, const char*> cases[] = {
        {notARegularFile(true), "This is a folder. Add the files inside it instead."},
        {notARegularFile(false), "This isn't a regular file. Add the original file instead of a link."},
        {tooManyPixels(8064, 6048, "JPEG", 40),
         "This image is 8064 × 6048 pixels, about 49 megapixels. Zendry handles JPEG up to 40. Export a smaller copy, "
         "then add it."},
        // 7500 × 1000 is 7.5 megapixels: halves round away from zero.
        {tooManyPixels(7500, 1000, "HEIC", 120),
         "This image is 7500 × 1000 pixels, about 8 megapixels. Zendry handles HEIC up to 120. Export a smaller copy, "
         "then add it."},
        {sideTooLong(20000, 1500, "WebP", 16383),
         "This image is 20000 × 1500 pixels. A WebP can be at most 16383 pixels on each side, so it was left as it "
         "is."},
        {sideTooLong(40000, 10, "AVIF", 32768),
         "This image is 40000 × 10 pixels. An AVIF can be at most 32768 pixels on each side, so it was left as it is."},
        // Only an upper-case vowel takes "An".
        {sideTooLong(1, 2, "avif", 3), "This image is 1 × 2 pixels. A avif can be at most 3 pixels on each side, so it "
                                       "was left as it is."},
        {sideTooLong(1, 2, "", 3), "This image is 1 × 2 pixels. A  can be at most 3 pixels on each side, so it was "
                                   "left as it is."},
        {beyondMacOSSide(4, 200001, 200000),
         "This image is 4 × 200001 pixels. The system can't open an image over 200000 pixels on a side, so it was "
         "left as it is."},
        {damaged("GIF"), "This GIF is damaged or incomplete, so no smaller copy was made."},
        {encodeFailed("WebP"), "Zendry couldn't make a WebP copy of this image, so it was left as it is."},
        {profileNotConvertible("Camera RGB"),
         "Zendry couldn't convert this image's color profile (Camera RGB) to sRGB. Export an sRGB copy, then add it."},
        {pdfTooManyPages(140),
         "This PDF has 140 pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add them."},
        {pdfPageTooDetailed(3, 62, 40),
         "Page 3 of this PDF holds about 62 megapixels of images. Zendry handles up to 40 a page, a letter page at 600 "
         "dpi. Scan it at 300 dpi, then add it."},
        {queueFull(1), "1 file wasn't added: the list holds 50. Clear finished files, then add it again."},
        {queueFull(0), "0 files weren't added: the list holds 50. Clear finished files, then add them again."},
        {queueFull(2), "2 files weren't added: the list holds 50. Clear finished files, then add them again."},
        {queueFull(12), "12 files weren't added: the list holds 50. Clear finished files, then add them again."},
    };
    // The left side is a std::string, so this compares characters and not pointers. The two texts
    // printed on failure identify the row.
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(RefusalsTest, UnacceptableFiles) {
    // Among the inputs this stands for a fact that couldn't be determined; in the last column it
    // means the file is accepted.
    const auto no = std::nullopt;
    // Rows are filled by position, so the member order here must match the columns of the table
    // below. The inputs are optional because unknown and false lead to different answers.
    struct Case {
        // A file passes only when it is known to be regular: an unknown value is refused just like
        // false. The other three flags work the opposite way, so unknown counts as not set and
        // photo.png passes with all three missing. A symlink or alias outranks the directory flag,
        // which decides between the two messages.
        std::optional<bool> regular, directory, symlink, alias;
        // Both limits are inclusive. photo.png passes at 209,715,200 bytes (200 × 1024 × 1024) and
        // is refused one byte later, while clip.mov may reach 8,589,934,592 (8 × 1024 × 1024 ×
        // 1024). An unknown size is not refused.
        std::optional<int64_t> bytes;
        // The extension picks the rule, ignoring case and any leading folders. song.MP3 is refused
        // as audio at 10 bytes and take.flac with no size at all, so the size plays no part there.
        // clip.M4V passes at 300,000,000 bytes because it gets the video limit. clip.mp4.part gets
        // the smaller limit since only its last extension counts, and so does a file without a
        // name.
        std::optional<std::string> name;
        std::optional<std::string> expected;
    };
    const std::string folder = notARegularFile(true);
    const std::string notRegular = notARegularFile(false);
    const Case cases[] = {
        {false, true, false, false, 10, "Photos", folder},
        // A link to a folder is a link, not a folder.
        {true, true, true, false, 10, "Photos", notRegular},
        {false, true, false, true, 10, "Photos", notRegular},
        {no, no, no, no, no, no, notRegular},
        {false, no, no, no, 10, "a.png", notRegular},
        {true, false, false, false, 10, "song.MP3", audioOnly()},
        {true, false, false, false, no, "/music/take.flac", audioOnly()},
        {true, false, false, false, 8'589'934'592, "clip.mov", no},
        {true, false, false, false, 8'589'934'593, "clip.mov", videoOverSizeLimit()},
        {true, false, false, false, 300'000'000, "/v/clip.M4V", no},
        {true, false, false, false, 209'715'200, "photo.png", no},
        {true, false, false, false, 209'715'201, "photo.png", overSizeLimit()},
        {true, false, false, false, 209'715'201, "clip.mp4.part", overSizeLimit()},
        {true, false, false, false, 209'715'201, no, overSizeLimit()},
        {true, no, no, no, no, "photo.png", no},
        {true, no, no, no, no, no, no},
    };
    // The printed -1 marks an unknown size, which keeps it apart from a real size of zero.
    for (const Case& c : cases)
        EXPECT_EQ(unacceptableFile(c.regular, c.directory, c.symlink, c.alias, c.bytes, c.name), c.expected)
            << c.name.value_or("(no name)") << " " << c.bytes.value_or(-1);
}

TEST(RefusalsTest, ColourModes) {
    using colourmode::refusal;
    // The inputs overlap to fix the priority of the checks. Here both leading flags are set and
    // the depth is 16, yet only the first reason is reported.
    EXPECT_EQ(refusal(true, true, 16, false), ColourMode::hdr);
    // With the first flag off, CMYK is reported ahead of the 16-bit depth.
    EXPECT_EQ(refusal(false, true, 16, false), ColourMode::cmyk);
    // The depth is refused even when the last argument is true.
    EXPECT_EQ(refusal(false, false, 16, true), ColourMode::deepBits);
    // At 8 bits with both leading flags off, the last argument alone decides: false gives the
    // general refusal, true on the next line accepts the image.
    EXPECT_EQ(refusal(false, false, 8, false), ColourMode::other);
    EXPECT_EQ(refusal(false, false, 8, true), std::nullopt);
    EXPECT_EQ(colourmode::sentence(ColourMode::hdr), hdrImage());
    EXPECT_EQ(colourmode::sentence(ColourMode::deepBits), sixteenBitImage());
    EXPECT_EQ(colourmode::sentence(ColourMode::cmyk), cmykImage());
    EXPECT_EQ(colourmode::sentence(ColourMode::other), unsupportedColourMode());
}

TEST(RefusalsTest, PdfFeaturesFromTokensAnnotationsAndActions) {
    using F = PDFFeature;
    // Several names may lead to one feature. Matching is exact, with the leading slash and the
    // letter case included, so "Encrypt" and "/encrypt" name nothing. A name that signals no
    // feature gives an empty result, not a default.
    const std::pair<const char*, std::optional<F>> tokens[] = {
        {"/AcroForm", F::form},      {"/XFA", F::form},
        {"/Widget", F::form},        {"/ByteRange", F::signature},
        {"/Sig", F::signature},      {"/Perms", F::signature},
        {"/Encrypt", F::protection}, {"/StructTreeRoot", F::tags},
        {"/MarkInfo", F::tags},      {"/Outlines", F::bookmarks},
        {"/EmbeddedFiles", F::attachments}, {"/Collection", F::attachments},
        {"/AF", F::attachments},     {"/FileAttachment", F::attachments},
        {"/AA", F::automaticActions}, {"/JavaScript", F::automaticActions},
        {"/OutputIntents", F::printProfile}, {"/GTS_PDFXVersion", F::printProfile},
        {"/RichMedia", F::media},    {"/Movie", F::media},
        {"/Sound", F::media},        {"/encrypt", std::nullopt},
        {"Encrypt", std::nullopt},   {"/Link", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [token, feature] : tokens) EXPECT_EQ(pdffeature::fromPdfName(token), feature) << token;

    // Subtypes are written without the slash here, unlike the tokens above. There is no empty
    // result: a missing or unrecognised subtype counts as a comment, which is why "/Link" becomes
    // a comment while "Link" becomes a page link.
    const std::pair<std::optional<std::string>, F> annotations[] = {
        {std::nullopt, F::comments},   {"Highlight", F::comments},    {"Text", F::comments},
        {"Link", F::pageLinks},        {"Widget", F::form},           {"FileAttachment", F::attachments},
        {"Movie", F::media},           {"Sound", F::media},           {"Screen", F::media},
        {"RichMedia", F::media},       {"/Link", F::comments},
    };
    for (const auto& [subtype, feature] : annotations)
        EXPECT_EQ(pdffeature::fromAnnotation(subtype), feature) << subtype.value_or("(none)");

    // Actions do carry the slash. These five count as page links.
    for (const char* moving : {"/GoTo", "/GoToR", "/GoToE", "/Named", "/Thread"})
        EXPECT_EQ(pdffeature::fromAction(moving), F::pageLinks) << moving;
    // Whatever is not one of those five falls back to an automatic action, including an empty name
    // and "GoTo" without its slash.
    for (const char* other : {"/URI", "/JavaScript", "/Launch", "GoTo", ""})
        EXPECT_EQ(pdffeature::fromAction(other), F::automaticActions) << other;
}

TEST(RefusalsTest, PdfFeatureFacts) {
    using F = PDFFeature;
    // The features that must report being kept in place; the loop below expects false for the
    // other six.
    const std::set<F> kept{F::form, F::tags, F::bookmarks, F::pageLinks, F::comments};
    // Rows must follow the order of allCases, because the loop compares the two lists index by
    // index.
    const std::pair<F, Sentence> sentences[] = {
        {F::form, Sentence::pdfForm},          {F::signature, Sentence::pdfSignature},
        {F::protection, Sentence::pdfProtection}, {F::tags, Sentence::pdfTags},
        {F::bookmarks, Sentence::pdfBookmarks}, {F::attachments, Sentence::pdfAttachments},
        {F::automaticActions, Sentence::pdfAutomaticActions}, {F::printProfile, Sentence::pdfPrintProfile},
        {F::pageLinks, Sentence::pdfPageLinks}, {F::media, Sentence::pdfMedia},
        {F::comments, Sentence::pdfComments},
    };
    // This has to be an ASSERT: with a longer allCases the loop would read past the end of the
    // sentences array.
    ASSERT_EQ(std::size(sentences), pdffeature::allCases.size());
    for (std::size_t i = 0; i < pdffeature::allCases.size(); ++i) {
        const F f = pdffeature::allCases[i];
        EXPECT_EQ(f, sentences[i].first);
        EXPECT_EQ(pdffeature::sentence(f), sentence::english(sentences[i].second));
        // Comparing the count with 1 turns set membership into the expected bool, so both a
        // missing and an extra feature are caught.
        EXPECT_EQ(pdffeature::keptInPlace(f), kept.count(f) == 1);
        EXPECT_EQ(pdffeature::fromRawValue(pdffeature::rawValue(f)), f);
    }
    // The raw value is the bare name. A "pdf." prefix makes it unknown.
    EXPECT_EQ(pdffeature::fromRawValue("pageLinks"), F::pageLinks);
    EXPECT_EQ(pdffeature::fromRawValue("pdf.pageLinks"), std::nullopt);
    // The sizes are pinned so that a key added or dropped elsewhere must be acknowledged here as
    // well.
    EXPECT_EQ(pdffeature::documentKeys().size(), 12u);
    EXPECT_EQ(pdffeature::annotationSubtypes().size(), 4u);
    // These keys cover forms, tags and bookmarks only. "/XFA" also maps to the form feature but is
    // absent, so this set can't be derived by collecting every name of a kept feature.
    EXPECT_EQ(pdffeature::keptInPlaceKeys(), (std::set<std::string>{"/AcroForm", "/StructTreeRoot", "/MarkInfo",
                                                                   "/Outlines"}));
    EXPECT_EQ(pdffeature::pdfKitDropsKeys().size(), 11u);
    // Every document key names a feature.
    for (const std::string& key : pdffeature::documentKeys()) EXPECT_TRUE(pdffeature::fromPdfName(key)) << key;
}

}  // namespace
}  // namespace zendry
