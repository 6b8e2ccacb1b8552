/*
 * Builds jobs in chosen states, passes them to the presentation functions and compares the results
 * with exact English and Spanish texts, so a change in wording, spacing or rounding shows up here.
 * The larger tests are tables: a row holds the input and the expected value, and one loop runs the
 * rows and prints a row's name or input on a mismatch. The helpers at the top start from the
 * shared job fixtures and set the few fields a case depends on. The tests share no mutable state,
 * so their order doesn't matter.
 */
#include "core/presentation/RowPresentation.hpp"
#include "core/presentation/ResultSummary.hpp"

#include <gtest/gtest.h>

#include "core/sentences/ErrorFallback.hpp"
#include "core/sentences/Refusals.hpp"
#include "tests/core/presentation/JobFixtures.hpp"

namespace zendry {
namespace {

using fixtures::doneCopy;
using fixtures::job;
using fixtures::withCopy;
using fixtures::withoutCopy;
using Tag = RowPresentation::Tag;

constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

// An absent progress is kept apart from zero: with nullopt the row has no percentage and no
// fraction, while a number, even a negative one, brings both.
Job running(std::optional<double> progress) {
    Job j = job("clip.mov", JobState::running);
    j.progress = progress;
    return j;
}

// The state stays queued; the flag alone swaps "Waiting its turn" for the sentence about making
// room.
Job queuedForRoom() {
    Job j = job("a.png", JobState::queued);
    j.waitingForSpace = true;
    return j;
}

// The job keeps its copy of 1,218,000 bytes whatever is passed here, so the case with two nullopts
// shows that a saved row takes its size and saving from savedBytes and not from the copy. With a
// size given, the saving is (2,100,000 - 1,218,000) / 2,100,000 = 42%.
Job saved(std::optional<int64_t> bytes, std::optional<std::string> url) {
    Job j = withCopy("photo.png", 2'100'000, 1'218'000, "", "result.png", JobState::saved);
    j.savedBytes = bytes;
    // Set only when given, so that a job without a place reads just "Saved"; with one, the row
    // adds the last component of the path.
    if (url) j.saved = *url;
    return j;
}

Job heicWithJPEG(std::optional<AlternativeState> jpeg) {
    return fixtures::heicWithJPEG(std::move(jpeg), "HEIC recompressed by the system");
}

// One row of the table below. The expected value is filled in by position: result size, saving,
// detail, tag, share offer, fraction. Empty braces stand for an absent optional, while a missing
// detail is an empty string.
struct RowCase {
    const char* name;
    Job job;
    Language language;
    RowPresentation expected;
};

// Spanish rows differ in more than words: they use a decimal comma and a no-break space before the
// percent sign. Savings in both languages start with the minus sign U+2212, not a hyphen, and the
// comparison is exact.
TEST(RowPresentation, EveryStateBecomesItsRow) {
    // Taken from the function and not written out, so the expected failed row follows the wording
    // kept in errorfallback.
    const std::string deterministic = errorfallback::deterministic();
    // For a running job the text and the fraction are limited separately: progress 1.5 reads 99%
    // but gives the fraction 1.0, and -0.2 gives 0% and 0.0. An unchanged job takes its sentence
    // from its detail, where the part after "Original kept" follows "Kept as it is:".
    const RowCase cases[] = {
        {"queued", job("a.png", JobState::queued), en, {{}, {}, "Waiting its turn", {}, {}, {}}},
        {"queued es", job("a.png", JobState::queued), es, {{}, {}, "Esperando su turno", {}, {}, {}}},
        {"waiting for room", queuedForRoom(), en,
         {{}, {}, "Waiting for room: save finished copies to continue", {}, {}, {}}},
        {"running without progress", running(std::nullopt), en, {{}, {}, "Compressing…", {}, {}, {}}},
        // Capped at 99 and truncated, so a row never reads 100% before its result.
        {"running near the end", running(0.996), en, {{}, {}, "Compressing… 99%", {}, {}, 0.996}},
        {"running es", running(0.426), es, {{}, {}, "Comprimiendo… 42\u00A0%", {}, {}, 0.426}},
        {"running below zero", running(-0.2), en, {{}, {}, "Compressing… 0%", {}, {}, 0.0}},
        {"running past the end", running(1.5), en, {{}, {}, "Compressing… 99%", {}, {}, 1.0}},
        {"ready", withCopy("photo.png", 2'100'000, 1'218'000, "Palette copy · Zendry quality · original preserved", "result.png"), en,
         {"1.2 MB", "\u221242%", "from 2.1 MB · Palette copy", {}, {}, {}}},
        {"ready es", withCopy("photo.webp", 2'100'000, 1'218'000, "WebP copy · Zendry quality · original preserved", "result.webp"), es,
         {"1,2 MB", "\u221242\u00A0%", "original: 2,1 MB · Copia WebP", {}, {}, {}}},
        // 300 bytes clear the 256-byte threshold of a small file and make 1%.
        {"smallest saving", withCopy("a.webp", 20'000, 19'700, "Zendry quality", "result.webp"), en,
         {"20 KB", "\u22121%", "from 20 KB", {}, {}, {}}},
        // 200 bytes of a megabyte are below the threshold of 10,000 bytes.
        {"saving below the threshold", withCopy("a.webp", 1'000'000, 999'800, "", "result.webp"), en,
         {"1 MB", {}, "from 1 MB", {}, {}, {}}},
        {"no original size, no note", withCopy("a.webp", 0, 5'000, "Zendry quality · original preserved", "result.webp"), en,
         {"5 KB", {}, "", {}, {}, {}}},
        {"unchanged with a kept note", withoutCopy("a.jpg", 50'000, "Original kept · a smaller copy would blur fine detail"), en,
         {{}, {}, "Kept as it is: a smaller copy would blur fine detail", Tag::alreadySmall, {}, {}}},
        {"unchanged with a kept note es", withoutCopy("a.jpg", 50'000, "Original kept · a smaller copy would blur fine detail"), es,
         {{}, {}, "Se dejó como está: una copia más liviana desenfocaría el detalle fino", Tag::alreadySmall, {}, {}}},
        {"unchanged at this quality", withoutCopy("a.jpg", 50'000, "No smaller copy at this quality."), es,
         {{}, {}, "Ya viaja liviano: una copia casi no pesaría menos.", Tag::alreadySmall, {}, {}}},
        {"unchanged with another message", withoutCopy("a.jpg", 50'000, "Original kept · ran out of time to check a smaller copy"), es,
         {{}, {}, "Se dejó como está: no alcanzó el tiempo para comprobar una copia más liviana", Tag::alreadySmall, {}, {}}},
        // A ready job without a usable copy reads as already light whatever its detail says.
        {"ready without a copy", withoutCopy("a.jpg", 50'000, "Original kept · whatever", JobState::ready), en,
         {{}, {}, "Already traveling light: a copy would barely be smaller.", Tag::alreadySmall, {}, {}}},
        {"skipped without detail", job("a.png", JobState::skipped), en, {{}, {}, "Skipped", Tag::leftAsIs, {}, {}}},
        {"skipped without detail es", job("a.png", JobState::skipped), es, {{}, {}, "Omitido", Tag::leftAsIs, {}, {}}},
        {"skipped with a refusal", withoutCopy("a.png", 0, refusals::emptyFile(), JobState::skipped), es,
         {{}, {}, "Este archivo está vacío.", Tag::leftAsIs, {}, {}}},
        {"failed with an internal message", withoutCopy("a.png", 0, "Output image validation failed.", JobState::failed), en,
         {{}, {}, deterministic, Tag::failed, {}, {}}},
        {"failed without detail es", job("a.png", JobState::failed), es, {{}, {}, "Falló", Tag::failed, {}, {}}},
        // Only skipped and failed jobs go through the fallback.
        {"cancelled keeps its detail", withoutCopy("a.png", 0, "Codec exited unexpectedly.", JobState::cancelled), en,
         {{}, {}, "Codec exited unexpectedly.", Tag::cancelled, {}, {}}},
        {"cancelled es", job("a.png", JobState::cancelled), es, {{}, {}, "Cancelado", Tag::cancelled, {}, {}}},
        {"saved", saved(1'218'000, "/home/ana/Pictures/photo-zendry.png"), en,
         {"1.2 MB", "\u221242%", "Saved as photo-zendry.png", {}, {}, {}}},
        {"saved es", saved(1'218'000, "/home/ana/Pictures/photo-zendry.png"), es,
         {"1,2 MB", "\u221242\u00A0%", "Guardada como photo-zendry.png", {}, {}, {}}},
        {"saved without size or place", saved(std::nullopt, std::nullopt), en, {{}, {}, "Saved", {}, {}, {}}},
    };
    for (const RowCase& c : cases) {
        const RowPresentation row = RowPresentation::of(c.job, c.language);
        // The fields are compared one by one, so a failure tells which field is wrong as well as
        // which case.
        EXPECT_EQ(row.resultSize, c.expected.resultSize) << c.name;
        EXPECT_EQ(row.saving, c.expected.saving) << c.name;
        EXPECT_EQ(row.detail, c.expected.detail) << c.name;
        EXPECT_EQ(row.tag, c.expected.tag) << c.name;
        // No case in this table expects an offer, since none starts from a HEIC original.
        EXPECT_EQ(row.shareOffer, c.expected.shareOffer) << c.name;
        // Compared without a tolerance: progress between 0 and 1 has to come through unrounded,
        // although the text beside it is cut to whole percents.
        EXPECT_EQ(row.fraction, c.expected.fraction) << c.name;
    }
}

// The JPEG alternative has failed in these jobs, and neither that state nor its message "x" may
// leak into the row, which describes the HEIC copy alone.
TEST(RowPresentation, AHEICCopyIsNotedAsTheSystemsResave) {
    const RowPresentation english = RowPresentation::of(heicWithJPEG(AlternativeState::failed("x")), en);
    EXPECT_EQ(english.detail, "from 3 MB · Re-saved by the system · quality not checked");
    EXPECT_EQ(english.resultSize, "2 MB");
    // From 3 MB to 2 MB saves 33.3%, and the percentage is rounded down.
    EXPECT_EQ(english.saving, "\u221233%");
    EXPECT_EQ(RowPresentation::of(heicWithJPEG(AlternativeState::failed("x")), es).detail,
              "original: 3 MB · Guardada de nuevo por el sistema · calidad sin comprobar");
}

// The offer depends on three things: the original's format, the job's state and how far the JPEG
// alternative has come. An alternative that is missing invites, one in progress reports that, a
// finished one adds its size, and a failed one removes the offer.
TEST(RowPresentation, JPEGOfferFollowsTheAlternativesState) {
    // The copy's note has two parts. The offer leaves out "JPEG copy", which its own opening
    // already says, and appends the HDR part, translated for Spanish.
    const AlternativeState hdr =
        doneCopy("IMG_1.heic-jpeg", 1'200'000, "result.jpg", "JPEG copy · Bright HDR highlights aren't kept in the JPEG");
    struct Case {
        const char* name;
        Job job;
        Language language;
        std::optional<std::string> offer;
    };
    // Once the row itself shows the JPEG copy there is nothing left to offer, although the
    // alternative is done just as in the "done" case.
    Job chosenJPEG = heicWithJPEG(doneCopy("IMG_1.heic-jpeg", 1'200'000, "result.jpg"));
    chosenJPEG.chosen = PreviewSlot::of(Alternative::jpeg);
    // Without a choice the unchecked HEIC copy is passed over, so the JPEG copy is the row's own.
    Job automaticJPEG = heicWithJPEG(doneCopy("IMG_1.heic-jpeg", 1'200'000, "result.jpg"));
    automaticJPEG.chosen.reset();
    Job unchanged = withoutCopy("IMG_2.heic", 400'000, "No smaller copy at this quality.");
    const Case cases[] = {
        {"not asked for", heicWithJPEG(std::nullopt), en, "As JPEG: opens everywhere"},
        {"not asked for es", heicWithJPEG(std::nullopt), es, "Como JPEG: se abre en cualquier lugar"},
        {"queued", heicWithJPEG(AlternativeState::queued()), en, "As JPEG: making it…"},
        {"running es", heicWithJPEG(AlternativeState::running()), es, "Como JPEG: haciéndola…"},
        {"failed", heicWithJPEG(AlternativeState::failed("Could not start cjpegli.")), en, std::nullopt},
        {"done", heicWithJPEG(doneCopy("IMG_1.heic-jpeg", 1'200'000, "result.jpg")), en, "As JPEG 1.2 MB: opens everywhere"},
        {"done without HDR", heicWithJPEG(hdr), en,
         "As JPEG 1.2 MB: opens everywhere · Bright HDR highlights aren't kept in the JPEG"},
        {"done without HDR es", heicWithJPEG(hdr), es,
         "Como JPEG 1,2 MB: se abre en cualquier lugar · Las luces HDR brillantes no se conservan en el JPEG"},
        {"the JPEG copy is chosen", chosenJPEG, en, std::nullopt},
        {"the JPEG copy is the automatic choice", automaticJPEG, en, std::nullopt},
        // A job left without a copy still offers one.
        {"unchanged", unchanged, en, "As JPEG: opens everywhere"},
        // Only HEIC originals offer a JPEG copy.
        {"a PNG", withCopy("a.png", 100'000, 50'000, "", "result.png"), en, std::nullopt},
        {"running jobs offer nothing", [] {
             // Same job as in "not asked for" with only the state changed afterwards, so the
             // missing offer can come from nothing but the running state.
             Job j = heicWithJPEG(std::nullopt);
             j.state = JobState::running;
             return j;
         }(), en, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RowPresentation::of(c.job, c.language).shareOffer, c.offer) << c.name;

    // The offer stands beside the usual fields and doesn't alter them: the unchanged job keeps its
    // tag and, having no copy, shows no size.
    const RowPresentation row = RowPresentation::of(unchanged, en);
    EXPECT_EQ(row.tag, Tag::alreadySmall);
    EXPECT_EQ(row.resultSize, std::nullopt);
}

// A message is a list of parts separated by middle dots. Filler parts are dropped, the rest are
// translated where a translation is known, and an unknown part such as "Something new" passes
// through in its own words.
TEST(RowPresentation, PlainNoteDropsFillerAndMergesTheSharingParts) {
    struct Case {
        std::string message;
        Language language;
        // nullopt when no part is left, whether the message was empty or held only filler.
        std::optional<std::string> note;
    };
    // The part about removed editing data disappears from its own place and is merged into the
    // first "Sharing copy", wherever the two stand. In the third case it comes first in the
    // message, yet the merged text appears after "Lossless copy", and the second "Sharing copy"
    // stays as it was.
    const Case cases[] = {
        {"Sharing copy · Illustrator editing data removed · Zendry quality", en,
         "Sharing copy without Illustrator editing data"},
        {"Sharing copy · Illustrator editing data removed · Zendry quality", es,
         "Copia para compartir sin datos de edición de Illustrator"},
        {"Illustrator editing data removed · Lossless copy · Sharing copy · Sharing copy", en,
         "Lossless copy · Sharing copy without Illustrator editing data · Sharing copy"},
        {"Sharing copy · Balanced quality", es, "Copia para compartir"},
        {"Zendry quality · original preserved", en, std::nullopt},
        {"Balanced quality", es, std::nullopt},
        {"", en, std::nullopt},
        // Parts are trimmed of spaces and tabs; empty ones go.
        {"Lossless copy ·  \t · \tBalanced quality  · original preserved", en, "Lossless copy"},
        // Only whole parts are filler.
        {"Original preserved · Zendry quality!", en, "Original preserved · Zendry quality!"},
        {"WebP copy · opens everywhere · Zendry quality", es, "Copia WebP · se abre en cualquier lugar"},
        {"Something new · Zendry quality", es, "Something new"},
    };
    for (const Case& c : cases) EXPECT_EQ(RowPresentation::plainNote(c.message, c.language), c.note) << c.message;
}

// A saving is shown when it reaches the larger of 256 bytes and one hundredth of the original,
// rounded up. That second bound also keeps the displayed percentage, which is rounded down, from
// being zero.
TEST(RowPresentation, SavingTextNeedsTheWorthSavingAmountAndOnePercent) {
    struct Case {
        int64_t original;
        int64_t result;
        std::optional<std::string> english;
    };
    // For 20,000 bytes one hundredth is 200, so the 256-byte minimum decides. A result of 0 counts
    // as no result, not as a saving of 100%. With INT64_MAX as the original, multiplying the saved
    // bytes by 100 would overflow int64_t, so the percentage has to be worked out another way.
    const Case cases[] = {
        {20'000, 19'700, "\u22121%"},
        {20'000, 19'745, std::nullopt},      // 255 bytes: below 256
        {25'500, 25'244, "\u22121%"},        // exactly 256
        {1'000'000, 999'800, std::nullopt},  // 200 < 10,000
        {1'000'000, 990'000, "\u22121%"},    // exactly one hundredth
        {1'000'001, 990'001, std::nullopt},  // 10,000 is below one hundredth rounded up, 10,001
        {10'000, 9'701, "\u22122%"},         // 2.99% rounds down
        {1'000, 1, "\u221299%"},
        {0, 0, std::nullopt},
        {5'000, 0, std::nullopt},
        {5'000, 5'000, std::nullopt},
        {5'000, 6'000, std::nullopt},
        {INT64_MAX, 1, "\u221299%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowPresentation::savingText(c.original, c.result, en), c.english) << c.original << " " << c.result;
    EXPECT_EQ(RowPresentation::savingText(20'000, 19'700, es), "\u22121\u00A0%");
}

// The English title of a tag doubles as its raw value, so rewording a title also changes what
// fromRawValue accepts.
TEST(RowPresentation, WordsForTagsAndStates) {
    const std::pair<Tag, std::pair<const char*, const char*>> tags[] = {
        {Tag::alreadySmall, {"Already small", "Ya es liviano"}},
        {Tag::leftAsIs, {"Left as is", "Sin cambios"}},
        {Tag::failed, {"Failed", "Falló"}},
        {Tag::cancelled, {"Canceled", "Cancelado"}},
    };
    for (const auto& [tag, words] : tags) {
        EXPECT_EQ(rowtag::title(tag, en), words.first);
        EXPECT_EQ(rowtag::title(tag, es), words.second);
        EXPECT_EQ(rowtag::rawValue(tag), words.first);
        EXPECT_EQ(rowtag::fromRawValue(words.first), tag);
    }
    // The lookup is exact: another spelling, another case or an empty string gives nullopt instead
    // of a nearby tag.
    EXPECT_EQ(rowtag::fromRawValue("Cancelled"), std::nullopt);
    EXPECT_EQ(rowtag::fromRawValue("failed"), std::nullopt);
    EXPECT_EQ(rowtag::fromRawValue(""), std::nullopt);

    // The pairs are in the order of jobstate::allCases, because the loop below matches the two by
    // index. A new state needs its pair at the same position here, as the loop's bound is the
    // number of states and not the length of this array.
    const std::pair<const char*, const char*> labels[] = {
        {"Queued", "En espera"},          {"Compressing…", "Comprimiendo…"}, {"Ready to save", "Lista para guardar"},
        {"No smaller copy", "Sin copia más liviana"}, {"Skipped", "Omitido"}, {"Canceled", "Cancelado"},
        {"Failed", "Falló"},              {"Saved", "Guardada"},
    };
    for (std::size_t i = 0; i < jobstate::allCases.size(); ++i) {
        EXPECT_EQ(jobstate::label(jobstate::allCases[i], en), labels[i].first);
        EXPECT_EQ(jobstate::label(jobstate::allCases[i], es), labels[i].second);
    }
    // Running over all states also checks the negative side: a saved or unchanged job, for
    // instance, is neither unfinished work nor an unsaved result.
    for (JobState s : jobstate::allCases) {
        EXPECT_EQ(jobstate::isUnfinishedWork(s), s == JobState::queued || s == JobState::running);
        EXPECT_EQ(jobstate::isUnsavedResult(s), s == JobState::ready);
    }
}

TEST(RowPresentation, TheMascotReadsEachJobsOutcome) {
    // No slot is chosen here, which leaves the decision to the automatic choice.
    Job heicOnly = withCopy("IMG_1.heic", 3'000'000, 2'000'000, "", "result.heic");
    // For unfinished work and for saved, skipped, failed and cancelled jobs the state is enough.
    // Otherwise the usable copy decides: an unchanged job that has one still counts as lighter,
    // and without one the outcome is alreadySmall.
    const std::pair<Job, FileOutcome> cases[] = {
        {job("a.png", JobState::queued), FileOutcome::pending},
        {job("a.png", JobState::running), FileOutcome::pending},
        {withCopy("a.png", 100'000, 50'000, "", "result.png"), FileOutcome::lighter},
        {withCopy("a.png", 100'000, 50'000, "", "result.png", JobState::unchanged), FileOutcome::lighter},
        {withoutCopy("a.png", 100'000, ""), FileOutcome::alreadySmall},
        // An unchecked HEIC copy is nobody's automatic choice.
        {heicOnly, FileOutcome::alreadySmall},
        {job("a.png", JobState::saved), FileOutcome::lighter},
        {job("a.png", JobState::skipped), FileOutcome::problem},
        {job("a.png", JobState::failed), FileOutcome::problem},
        {job("a.png", JobState::cancelled), FileOutcome::canceled},
    };
    // Several cases share the source name, so the state's number is printed to tell them apart.
    for (const auto& [j, outcome] : cases) EXPECT_EQ(fileOutcome(j), outcome) << j.source << " " << static_cast<int>(j.state);
}

// The expected summary holds, in order, the sizes, the saving, the format change and the suggested
// name. That name joins the source's stem and a fixed suffix with the artifact's extension, so
// "Anim.GIF" with "result.png" ends in .png.
TEST(ResultSummary, SizesSavingFormatChangeAndName) {
    struct Case {
        const char* source;
        std::optional<std::string> artifact;
        int64_t original;
        int64_t result;
        std::optional<ImageFormat> target;
        ResultSummary expected;
    };
    // Parts are left out independently. 99,900 bytes round to "100 KB", so both sizes look equal,
    // and a saving of 0.1% isn't shown. A result larger than its original still shows its sizes
    // but no saving. TIFF and GIF sources that become PNG report the change even without a target.
    const Case cases[] = {
        {"photo.png", "result.webp", 2'100'000, 1'218'000, ImageFormat::webp,
         {"2.1 MB \u2192 1.2 MB", "\u221242%", "PNG \u2192 WebP", "photo-zendry.webp"}},
        // Without a target the same names tell nothing of a change.
        {"photo.png", "result.webp", 2'100'000, 1'218'000, std::nullopt,
         {"2.1 MB \u2192 1.2 MB", "\u221242%", {}, "photo-zendry.webp"}},
        {"scan.tiff", "result.png", 5'000'000, 4'000'000, std::nullopt,
         {"5 MB \u2192 4 MB", "\u221220%", "TIFF \u2192 PNG", "scan-zendry.png"}},
        {"Anim.GIF", "result.png", 5'000'000, 4'000'000, std::nullopt,
         {"5 MB \u2192 4 MB", "\u221220%", "GIF \u2192 PNG", "Anim-zendry.png"}},
        {"a.png", "result.png", 100'000, 99'900, ImageFormat::png, {"100 KB \u2192 100 KB", {}, {}, "a-zendry.png"}},
        // No threshold here: 200 bytes of a megabyte are still less than 1%, but 2,000 bytes of 100,000 are 2%.
        {"a.jpg", "result.jpg", 100'000, 98'000, std::nullopt, {"100 KB \u2192 98 KB", "\u22122%", {}, "a-zendry.jpg"}},
        {"a.jpg", std::nullopt, 0, 0, std::nullopt, {{}, {}, {}, {}}},
        {"doc.pdf", "result.pdf", 300, 400, std::nullopt, {"300 bytes \u2192 400 bytes", {}, {}, "doc-zendry.pdf"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultSummary::of(c.source, c.artifact, c.original, c.result, c.target, en), c.expected) << c.source;
    // The parentheses around the expected value are needed: the preprocessor doesn't group by
    // braces, so the commas inside would split it into several macro arguments.
    EXPECT_EQ(ResultSummary::of("photo.png", "result.webp", 2'100'000, 1'218'000, ImageFormat::webp, es),
              (ResultSummary{"2,1 MB \u2192 1,2 MB", "\u221242\u00A0%", "PNG \u2192 WebP", "photo-zendry.webp"}));
}

// A message takes one of three ways: a sentence meant for people is shown as it is, a listed
// internal message becomes the deterministic sentence, and anything else becomes the transient
// one.
TEST(ShownFailure, PeoplesSentencesPassAndTheRestFallBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"Original preserved.", "Original preserved."},
        {"Canceled.", "Canceled."},
        {refusals::cmykImage(), refusals::cmykImage()},
        {"Output image validation failed.", errorfallback::deterministic()},
        // Transient internal messages are not looked up: they fall through like any unknown text.
        {"Codec exited unexpectedly.", errorfallback::transient()},
        {"no list holds this", errorfallback::transient()},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(errorfallback::shown(message), shown) << message;
    // For a refusal the answer is the one refusals gives; text that isn't known has no feedback
    // sentence at all, not a general one.
    EXPECT_EQ(errorfallback::feedbackSentence(refusals::cmykImage()), refusals::feedbackSentence(refusals::cmykImage()));
    EXPECT_EQ(errorfallback::feedbackSentence("no list holds this"), std::nullopt);
}

}  // namespace
}  // namespace zendry
