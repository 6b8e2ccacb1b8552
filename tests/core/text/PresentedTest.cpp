/*
 * Checks the Presented catalogue in two steps: first that its rows follow the enum without gaps or
 * repeated ids, then that chosen phrases give the exact text in both languages once filled.
 * Filling only inserts arguments and does not translate them, so a caller has to pass words that
 * are already in the right language. Some phrases are fragments whose leading separator and spaces
 * belong to the template.
 */
#include "core/text/Presented.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zendry {
namespace {

using catalogue::text;
constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

TEST(PresentedTest, ListsItsCasesOnceInDeclarationOrder) {
    const auto entries = catalogue::entries<Presented>();
    ASSERT_EQ(entries.size(), 135u);
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Enum value and row index must agree, so a case added in the middle needs its row at the
        // same place. Such a change also shifts the rows after it and raises the count of 135.
        EXPECT_EQ(static_cast<std::size_t>(entries[i].value), i) << entries[i].id;
        EXPECT_TRUE(ids.insert(entries[i].id).second) << entries[i].id;
    }
    EXPECT_EQ(entries.front().id, "waitingTurn");
    EXPECT_EQ(entries.back().id, "positionOf");
    // The two spellings are different cases with the same text.
    EXPECT_EQ(catalogue::id(Presented::stateCancelled), "stateCancelled");
    EXPECT_EQ(catalogue::id(Presented::tagCanceled), "tagCanceled");
    // These pairs share their wording in both languages but stay separate values, so the id tells
    // them apart and the text cannot. Changing the wording of one means changing its partner as
    // well.
    for (auto [a, b] : {std::pair{Presented::stateCancelled, Presented::tagCanceled},
                        std::pair{Presented::stateRunning, Presented::compressing},
                        std::pair{Presented::stateFailed, Presented::tagFailed}}) {
        EXPECT_NE(a, b);
        EXPECT_EQ(catalogue::phrase(a), catalogue::phrase(b)) << catalogue::id(a);
    }
    EXPECT_EQ(text(Presented::stateCancelled, en), "Canceled");
    EXPECT_EQ(text(Presented::stateRunning, en), "Compressing…");
}

TEST(PresentedTest, FilledInBothLanguages) {
    struct Case {
        Presented value;
        std::vector<PhraseArgument> arguments;
        const char* english;
        const char* spanish;
    };
    // The English advice is used for both languages on purpose of comparison: the Spanish result
    // below still contains "save finished copies to continue", which shows that an argument passes
    // through untouched.
    const std::string advice = text(Presented::roomAdvice, en);
    // timeLeft begins with " · ", so it can be appended directly to other text; adding another
    // separator would double it. offerWithSize reads the same in both languages because everything
    // but its spacing and colon comes from the arguments.
    const Case cases[] = {
        {Presented::batchWaiting, {3, 10, advice}, "3 of 10 done · waiting for room: save finished copies to continue",
         "3 de 10 listos · esperando espacio: save finished copies to continue"},
        // Fragments keep their spaces; the argument goes where each language puts it.
        {Presented::timeLeft, {"2 min"}, " · 2 min left", " · faltan 2 min"},
        {Presented::fromSize, {"1.2 MB"}, "from 1.2 MB", "original: 1.2 MB"},
        {Presented::offerWithSize, {"WebP", "copy", "120 KB"}, "WebP copy: 120 KB", "WebP copy: 120 KB"},
        {Presented::alertSomeNotSavedMessage, {3, "Why."}, "3 copies weren't saved. Why.",
         "No se guardaron 3 copias. Why."},
        {Presented::lighterPercent, {"2 MB", "−40%"}, " · 2 MB lighter (−40%)", " · 2 MB menos (−40%)"},
        // Numbers inside fixed texts are written the way each language writes them.
        {Presented::tooLong, {}, "Please keep it under 5,000 characters.", "Por favor, usa menos de 5000 caracteres."},
        {Presented::captionLoupePDF, {}, "100 % of the page rendered at 2,400 pixels.",
         "100 % de la página, dibujada a 2400 píxeles."},
        // The folder the system empties is named the same way as everywhere else.
        {Presented::askTemporary, {},
         "The original is in a folder the system empties on its own, such as a temporary folder, so a copy next to "
         "it would disappear.",
         "El original está en una carpeta que el sistema vacía sola, como una carpeta temporal, así que una copia "
         "junto a él desaparecería."},
        {Presented::speakShowCopy, {"photo.png"}, "Show the saved copy of photo.png in your file manager",
         "Mostrar la copia guardada de photo.png en el gestor de archivos"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.value, c.arguments, en), c.english) << catalogue::id(c.value);
        EXPECT_EQ(text(c.value, c.arguments, es), c.spanish) << catalogue::id(c.value);
    }
}

}  // namespace
}  // namespace zendry
