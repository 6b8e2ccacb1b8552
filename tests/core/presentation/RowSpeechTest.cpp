/*
 * Checks the spoken form of a row, made from the same kind of job and language as the visible one.
 * The summary joins the file name, the size or tag, the saving and the detail with commas, and
 * symbols such as the minus and percent signs become words. Other phrases name the file in each
 * action, so that they make sense when heard on their own. The last test covers the step that
 * turns a saving's text into words.
 */
#include "core/presentation/RowSpeech.hpp"

#include <gtest/gtest.h>

#include "tests/core/presentation/JobFixtures.hpp"

namespace zendry {
namespace {

using fixtures::doneCopy;
using fixtures::job;
using fixtures::withCopy;
using fixtures::withoutCopy;

constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

TEST(RowSpeech, AReadyRowIsSpokenAsSentences) {
    const Job ready = withCopy("photo.png", 2'100'000, 1'218'000, "Zendry quality · original preserved", "result.png");
    // The action phrases are filled in whatever the state: this ready job also gets those for
    // cancelling and for showing a saved copy. Only the JPEG offer is absent, because the original
    // is a PNG.
    EXPECT_EQ(RowSpeech::of(ready, en),
              (RowSpeech{"photo.png, 1.2 MB, 42 percent smaller, from 2.1 MB", "1.2 MB, 42 percent smaller", "Ready to save",
                         "Preview photo.png", "Save photo.png as photo-zendry.png next to the original",
                         "Show the saved copy of photo.png in your file manager", "Remove photo.png from the list",
                         "Cancel photo.png", std::nullopt}));
    EXPECT_EQ(RowSpeech::of(ready, es),
              (RowSpeech{"photo.png, 1,2 MB, 42 por ciento menos, original: 2,1 MB", "1,2 MB, 42 por ciento menos",
                         "Lista para guardar", "Vista previa de photo.png",
                         "Guardar photo.png como photo-zendry.png junto al original",
                         "Mostrar la copia guardada de photo.png en el gestor de archivos", "Quitar photo.png de la lista",
                         "Cancelar photo.png", std::nullopt}));
}

TEST(RowSpeech, SummariesOfOtherRows) {
    Job heic = withCopy("IMG_1.heic", 2'100'000, 1'800'000, "", "result.heic");
    // Without this choice the unchecked HEIC copy would be passed over and the row would have no
    // size to speak.
    heic.chosen = PreviewSlot::result();
    Job saved = job("photo.png", JobState::saved);
    struct Case {
        const char* name;
        Job job;
        Language language;
        std::string summary;
        // A short form of the outcome: size and saving when there is a copy, otherwise the tag's
        // title. Queued jobs have neither, and nor does the saved job here, which carries no size.
        std::optional<std::string> result;
    };
    // The detail is split at its middle dots and the parts are joined with commas. For the HEIC
    // job, 300,000 of 2,100,000 bytes is 14.3%, spoken as 14. The failed job says its word twice
    // because the tag and the detail are the same.
    const Case cases[] = {
        {"queued", job("a.png", JobState::queued), en, "a.png, Waiting its turn", std::nullopt},
        {"already small", withoutCopy("a.png", 9'000, ""), en, "a.png, Already small, A copy would barely be smaller.",
         "Already small"},
        {"already small es", withoutCopy("a.png", 9'000, ""), es,
         "a.png, Ya es liviano, Una copia casi no pesaría menos.", "Ya es liviano"},
        {"parts of the detail", heic, en,
         "IMG_1.heic, 1.8 MB, 14 percent smaller, from 2.1 MB, Re-saved by the system, quality not checked",
         "1.8 MB, 14 percent smaller"},
        // An empty detail adds nothing.
        {"no saving and no detail", withCopy("a.webp", 0, 5'000, "Zendry quality", "result.webp"), en, "a.webp, 5 KB", "5 KB"},
        {"failed es", job("a.png", JobState::failed), es, "a.png, Falló, Falló", "Falló"},
        {"saved", saved, en, "photo.png, Saved", std::nullopt},
    };
    for (const Case& c : cases) {
        const RowSpeech speech = RowSpeech::of(c.job, c.language);
        EXPECT_EQ(speech.summary, c.summary) << c.name;
        EXPECT_EQ(speech.result, c.result) << c.name;
    }
    // With no copy there is no name to save under, so the phrase stops after the file's own name.
    EXPECT_EQ(RowSpeech::of(job("a.png", JobState::queued), en).save, "Save a.png");
    // The saved name keeps the copy's own extension.
    EXPECT_EQ(RowSpeech::of(heic, en).save, "Save IMG_1.heic as IMG_1-zendry.heic next to the original");
}

// Only a finished JPEG copy changes the action from making to showing, and then its size is spoken
// too. A failed one leaves no action.
TEST(RowSpeech, TheJPEGOfferIsSpokenAsAnAction) {
    const auto heic = [](std::optional<AlternativeState> jpeg) { return fixtures::heicWithJPEG(std::move(jpeg)); };
    struct Case {
        const char* name;
        Job job;
        Language language;
        std::optional<std::string> offer;
    };
    const Case cases[] = {
        {"not asked for", heic(std::nullopt), en, "Make a JPEG copy of IMG_1.heic that opens everywhere"},
        // The row reads "As JPEG: making it…", but the action is still to make one.
        {"being made", heic(AlternativeState::running()), en, "Make a JPEG copy of IMG_1.heic that opens everywhere"},
        {"queued es", heic(AlternativeState::queued()), es, "Hacer una copia JPEG de IMG_1.heic que se abre en cualquier lugar"},
        {"done", heic(doneCopy("jpeg", 1'200'000, "result.jpg")), en,
         "Show the JPEG copy of IMG_1.heic, 1.2 MB, which opens everywhere"},
        {"done es", heic(doneCopy("jpeg", 1'200'000, "result.jpg")), es,
         "Mostrar la copia JPEG de IMG_1.heic, 1,2 MB, que se abre en cualquier lugar"},
        {"failed", heic(AlternativeState::failed("x")), en, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RowSpeech::of(c.job, c.language).shareOffer, c.offer) << c.name;
}

// The digits found in the text are put together into one number, and the words around them are
// replaced. Text without a numeral comes back unchanged.
TEST(RowSpeech, SpokenSavingReadsEveryNumeral) {
    struct Case {
        std::string saving;
        Language language;
        std::string spoken;
    };
    // 9223372036854775807 is the largest int64_t and is still read; one more no longer fits and is
    // spoken as 0, the same as for a numeral such as ½ that isn't a decimal digit.
    const Case cases[] = {
        {"\u221242%", en, "42 percent smaller"},
        {"\u221242\u00A0%", es, "42 por ciento menos"},
        {"\u22121%", en, "1 percent smaller"},
        {"no digits", en, "no digits"},
        {"", es, ""},
        // Every numeral counts, wherever it stands.
        {"4 of 2", en, "42 percent smaller"},
        {"\u0664\u0662%", en, "42 percent smaller"},  // Arabic-Indic digits
        {"9223372036854775807%", en, "9223372036854775807 percent smaller"},
        {"9223372036854775808%", en, "0 percent smaller"},
        {"99999999999999999999999%", es, "0 por ciento menos"},
        // A numeral that is not a decimal digit leaves no number to read.
        {"\u00BD%", en, "0 percent smaller"},
    };
    for (const Case& c : cases) EXPECT_EQ(RowSpeech::spokenSaving(c.saving, c.language), c.spoken) << c.saving;
}

}  // namespace
}  // namespace zendry
