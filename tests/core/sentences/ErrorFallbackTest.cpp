/*
 * Checks how error texts are sorted for two readers. For people, a message written for them passes
 * unchanged, while an internal or unknown one is replaced by one of two general sentences. For
 * feedback, a known message keeps its wording with its free text masked, and an unknown one is
 * dropped. Both paths depend on templates matching whole messages, which is tested on its own, and
 * the last test takes each row of the error code table through the round trip from code to text
 * and back.
 */
#include "core/sentences/ErrorFallback.hpp"

#include <gtest/gtest.h>

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"

namespace zendry {
namespace {

using errorfallback::Template;

TEST(ErrorFallbackTest, FallbackSentencesAndLists) {
    EXPECT_EQ(errorfallback::transient(),
              "Something went wrong making this copy. Your original is safe. Try again, or send feedback.");
    EXPECT_EQ(errorfallback::deterministic(),
              "Zendry couldn't make a copy that passed its own checks. Your original is safe. If you'd like us to look "
              "into it, send feedback.");
    EXPECT_EQ(errorfallback::transientMessages().size(), 26u);
    EXPECT_EQ(errorfallback::deterministicMessages().size(), 20u);
    const auto internal = errorfallback::internalMessages();
    // The combined list is as long as both parts together, 26 + 20 = 46. Index 26 is the entry
    // right after the first 26, so it pins the place where the parts meet.
    ASSERT_EQ(internal.size(), 46u);
    EXPECT_EQ(internal.front(), "Required codec {…} is unavailable.");
    EXPECT_EQ(internal[26], "Transparency changed beyond the allowed quality limit.");
    EXPECT_EQ(internal.back(), "jpegli prototype accepts a one-frame JPEG.");
    // Comparing the whole vector pins the order as well as the wording.
    EXPECT_EQ(errorfallback::humanMessages(),
              (std::vector<std::string>{"Not made yet: no room until finished copies are saved. Click to try again.",
                                        "Animated and multi-image files are not supported yet.",
                                        "This file is not a supported image, or its image data could not be decoded.",
                                        "Original preserved.", "Canceled.",
                                        "Zendry couldn't make a private work folder in {…}. Your original is safe.",
                                        errorfallback::transient(), errorfallback::deterministic()}));
    // That sentence names the temporary folder, and passes as it is whatever the folder.
    const std::string noRoot = "Zendry couldn't make a private work folder in /tmp/a b. Your original is safe.";
    EXPECT_EQ(errorfallback::shown(noRoot), noRoot);
}

TEST(ErrorFallbackTest, TemplatesMatchWholeMessagesOnly) {
    struct Case {
        // The expected text is the message with its free parts replaced by an ellipsis and its
        // numbers kept. No value means that the template doesn't match.
        const char* text;
        std::string message;
        std::optional<std::string> expected;
    };
    // A free slot needs at least one character but may span spaces, line breaks and full stops:
    // "cwebp. Again." matches because the last full stop is the template's own. A number slot
    // takes digits only, so 12 is kept while "twelve" and "-3" are refused. Both ends are fixed,
    // so "Then: " in front or one more full stop behind prevents a match.
    const Case cases[] = {
        {"Could not start {…}.", "Could not start cwebp.", "Could not start …."},
        {"Could not start {…}.", "Could not start .", std::nullopt},
        {"Could not start {…}.", "Could not start cwebp. Again.", "Could not start …."},
        {"Could not start {…}.", "Could not start a\nb.", "Could not start …."},
        {"Could not start {…}.", "Then: Could not start cwebp.", std::nullopt},
        {"Page {n} of {…}", "Page 12 of report", "Page 12 of …"},
        {"Page {n} of {…}", "Page twelve of report", std::nullopt},
        {"Page {n} of {…}", "Page -3 of report", std::nullopt},
        // Literal text that means something in an expression is matched as itself.
        {"Odd (a+b)* [x] $1 \\E {…}.", "Odd (a+b)* [x] $1 \\E done.", "Odd (a+b)* [x] $1 \\E …."},
        {"Odd (a+b)* [x] {…}", "Odd aab [x] y", std::nullopt},
        {"Invalid request", "Invalid request", "Invalid request"},
        {"Invalid request", "Invalid request.", std::nullopt},
        {"Worker launch failed: {…}", "Worker launch failed: No such file or directory", "Worker launch failed: …"},
    };
    for (const Case& c : cases) EXPECT_EQ(Template(c.text).matches(c.message), c.expected) << c.text << " / " << c.message;
    // Normalizing reduces both kinds of slot to the same empty braces, so the result no longer
    // tells a number from free text.
    EXPECT_EQ(Template("Could not start {…}.").normalized(), "Could not start {}.");
    EXPECT_EQ(Template("Page {n} of {…}, {n}").normalized(), "Page {} of {}, {}");
}

TEST(ErrorFallbackTest, ShownKeepsSentencesForPeopleAndReplacesTheRest) {
    const std::string& transient = errorfallback::transient();
    const std::string& deterministic = errorfallback::deterministic();
    const std::string profile = refusals::profileNotConvertible("Camera RGB");
    // The two general sentences map to themselves, so showing a text twice does no harm. Known
    // internal messages are replaced according to their list, and an unknown or empty message
    // falls back to the transient sentence.
    const std::pair<std::string, std::string> cases[] = {
        {"This file is empty.", "This file is empty."},
        {"Canceled.", "Canceled."},
        {refusals::queueFull(7), refusals::queueFull(7)},
        {profile, profile},
        {transient, transient},
        {deterministic, deterministic},
        {"Output image validation failed.", deterministic},
        {"Encoder produced an empty file.", deterministic},
        {"Could not start cwebp.", transient},
        {"Invalid worker response.", transient},
        {"anything else", transient},
        {"", transient},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(errorfallback::shown(message), expected) << message;

    EXPECT_TRUE(errorfallback::isHuman("Not made yet: no room until finished copies are saved. Click to try again."));
    // A refusal built with a number still counts as written for people, so the check can't be a
    // plain comparison with fixed texts.
    EXPECT_TRUE(errorfallback::isHuman(refusals::pdfTooManyPages(300)));
    EXPECT_FALSE(errorfallback::isHuman("Could not start cwebp."));
    EXPECT_FALSE(errorfallback::isHuman("Output image validation failed."));
}

TEST(ErrorFallbackTest, PresentedJobsShowOnlyFailureDetailsThroughTheFallback) {
    struct Case {
        JobState state;
        std::string detail;
        std::string expected;
    };
    // Only failed and skipped jobs have their detail replaced. An empty detail stays empty here,
    // although shown turns an empty message into the transient sentence. In the other states even
    // an internal message is left as it is.
    const Case cases[] = {
        {JobState::failed, "Encoder produced an empty file.", errorfallback::deterministic()},
        {JobState::skipped, "Could not start cwebp.", errorfallback::transient()},
        {JobState::skipped, "This file is empty.", "This file is empty."},
        {JobState::failed, "", ""},
        {JobState::ready, "Could not start cwebp.", "Could not start cwebp."},
        {JobState::unchanged, "anything", "anything"},
        {JobState::cancelled, "Invalid request", "Invalid request"},
    };
    for (const Case& c : cases) {
        Job job;
        job.source = "/tmp/a.png";
        job.state = c.state;
        job.detail = c.detail;
        // Starts from a copy of the job, so the comparison also proves that nothing but the detail
        // has changed.
        Job expected = job;
        expected.detail = c.expected;
        EXPECT_EQ(errorfallback::presented(job), expected) << c.detail;
    }
}

TEST(ErrorFallbackTest, FeedbackMasksFreeTextAndDropsUnknownMessages) {
    // A path inside a known message is masked, as with the cwebp one, but a path in a message that
    // matches no template drops the message entirely. Numbers and format names in refusals stay
    // readable, while the name of a color profile is hidden because it is free text from the
    // user's file.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Worker launch failed: No such file or directory", "Worker launch failed: …"},
        {"Required codec cjpegli is unavailable.", "Required codec … is unavailable."},
        {"Could not start /home/ana/tools/cwebp.", "Could not start …."},
        {"Codec exited unexpectedly.", "Codec exited unexpectedly."},
        {"Output image validation failed.", "Output image validation failed."},
        {"Canceled.", "Canceled."},
        {refusals::profileNotConvertible("Ana's camera"),
         "Zendry couldn't convert this image's color profile (…) to sRGB. Export an sRGB copy, then add it."},
        {refusals::sideTooLong(20000, 1500, "WebP", 16383), refusals::sideTooLong(20000, 1500, "WebP", 16383)},
        {"Some text", std::nullopt},
        {"Could not open /home/ana/photo.png", std::nullopt},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(errorfallback::feedbackSentence(message), expected) << message;
}

TEST(ErrorFallbackTest, EveryCodedErrorReadsBackToItsOwnCode) {
    // Whatever a free part holds, the text a worker writes finds its own row again, never another's.
    for (const ErrorCodeEntry& row : errorcode::table) {
        // The details include spaces, slashes and a closing full stop, which for "Could not start
        // {…}." gives two full stops in a row. The row still has to be found.
        for (const char* detail : {"cwebp", "/home/ana/tools/a b.", "No such file or directory"}) {
            // A row without a slot is built from its code alone, so its check simply repeats for
            // each detail.
            const bool free = row.text.find(errorcode::slot) != std::string_view::npos;
            const ZendryError error = free ? ZendryError(row.code, detail) : ZendryError(row.code);
            EXPECT_EQ(error.code(), row.code) << row.text;
            EXPECT_EQ(errorfallback::internalCode(error.message()), row.code) << error.message();
            // The flag in the row must agree with the list its message belongs to, otherwise
            // people would be told to try again when that can't help, or the reverse.
            EXPECT_EQ(errorfallback::shown(error.message()),
                      row.transient ? errorfallback::transient() : errorfallback::deterministic())
                << error.message();
        }
    }
    EXPECT_EQ(ZendryError(ErrorCode::toolStartFailed, "cjpegli").message(), "Could not start cjpegli.");
    // An error made from a refusal sentence carries no code, and looking up its text must not find
    // one either.
    EXPECT_EQ(ZendryError(refusals::diskFull()).code(), std::nullopt);
    EXPECT_EQ(errorfallback::internalCode(refusals::diskFull()), std::nullopt);
    // An empty slot matches no row, in keeping with the template rule that free text has at least
    // one character.
    EXPECT_EQ(errorfallback::internalCode("Could not start ."), std::nullopt);
}

}  // namespace
}  // namespace zendry
