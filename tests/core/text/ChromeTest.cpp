/*
 * Checks the fixed interface texts: their catalogue order and ids, selected wording in English and
 * Spanish, and the filling of placeholders. Besides comparing chosen texts, it walks the whole
 * catalogue to find no-break spaces where they don't belong. The credit text is tied to the one
 * kept for the About panel, so the two must be changed together.
 */
#include "core/text/Chrome.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/presentation/AboutCredits.hpp"

namespace zendry {
namespace {

using catalogue::phrase;
using catalogue::text;
// In UTF-8 this character takes two bytes, so the searches below look for the whole sequence and
// not for a single char.
constexpr std::string_view nbsp = "\u00A0";

TEST(ChromeTest, ListsItsCasesOnceInDeclarationOrder) {
    const auto entries = catalogue::entries<Chrome>();
    // A new case must raise this number. The test stops here on a mismatch, before the first and
    // last entries are read.
    ASSERT_EQ(entries.size(), 118u);
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each entry must sit at the index equal to its enum value, so a case inserted in the enum
        // needs its entry at the same place.
        EXPECT_EQ(static_cast<std::size_t>(entries[i].value), i) << entries[i].id;
        // The second member is false when the id was already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE(ids.insert(entries[i].id).second) << entries[i].id;
    }
    EXPECT_EQ(entries.front().id, "tagline");
    EXPECT_EQ(entries.back().id, "quit");
    EXPECT_EQ(catalogue::id(Chrome::ok), "ok");
    EXPECT_EQ(catalogue::id(Chrome::zoom100Button), "zoom100Button");
}

// Texts are compared before any filling, so a placeholder such as "%@" must appear as it is
// stored.
TEST(ChromeTest, TextsAsStored) {
    struct Case {
        Chrome value;
        std::string english;
        std::string spanish;
    };
    const Case cases[] = {
        {Chrome::dropPromise, "Zendry makes a lighter copy that looks the same.\nYour original stays put.",
         "Zendry hace una copia más liviana que se ve igual.\nTu original queda como está."},
        {Chrome::ok, "OK", "Aceptar"},
        {Chrome::feedback, "Feedback", "Comentarios"},
        // Only the Spanish zoom texts hold a no-break space, and nothing formats their bare "%".
        {Chrome::zoom100Button, "100 %", "100" + std::string(nbsp) + "%"},
        {Chrome::zoomHelpImage, "Show both at 100 %, one image pixel per point",
         "Mostrar ambas al 100" + std::string(nbsp) + "%, un píxel de la imagen por punto"},
        {Chrome::zoomHelpVideo, "Show both at 100 %, one video pixel per point",
         "Mostrar ambos al 100" + std::string(nbsp) + "%, un píxel del video por punto"},
        {Chrome::feedbackDetailsLastError, " · last error: %@", " · último error: %@"},
        // Platform words name this desktop in both languages.
        {Chrome::addFilesHelp, "Or drop more files anywhere on this list (Ctrl+O)",
         "O suelta más archivos en cualquier parte de esta lista (Ctrl+O)"},
        {Chrome::lockFull, "Everything stays on your computer · Originals untouched",
         "Todo se queda en tu equipo · Originales intactos"},
        {Chrome::showInFinder, "Show in File Manager", "Mostrar en el gestor de archivos"},
        {Chrome::dragCopyHelp, "Drag the copy into your file manager, email or a browser",
         "Arrastra la copia hacia el gestor de archivos, el correo o un navegador"},
        {Chrome::openInMail, "Open in Email", "Abrir en el correo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.value, Language::english), c.english) << catalogue::id(c.value);
        EXPECT_EQ(text(c.value, Language::spanish), c.spanish) << catalogue::id(c.value);
    }
    for (const auto& entry : catalogue::entries<Chrome>()) {
        EXPECT_EQ(entry.phrase.english.find(nbsp), std::string::npos) << entry.id;
        // Comparing against this flag works both ways: it fails when a zoom text loses its
        // no-break space and when another Spanish text gains one.
        const bool zoom = entry.value == Chrome::zoom100Button || entry.value == Chrome::zoomHelpImage ||
                          entry.value == Chrome::zoomHelpVideo;
        EXPECT_EQ(entry.phrase.spanish.find(nbsp) != std::string::npos, zoom) << entry.id;
    }
}

TEST(ChromeTest, FilledWithArguments) {
    EXPECT_EQ(text(Chrome::saveAllLabel, {12}, Language::english), "Save all 12 copies next to their originals");
    EXPECT_EQ(text(Chrome::saveAllLabel, {12}, Language::spanish), "Guardar las 12 copias junto a sus originales");
    // Arguments are inserted in order and exactly as given, so the English "Size" stays
    // untranslated inside the Spanish sentence.
    EXPECT_EQ(text(Chrome::factLine, {"Size", "12 MB", "3 MB"}, Language::spanish),
              "Size: original 12 MB, copia para compartir 3 MB");
    // The About panel's credit is the English credit of the x264 notice, in either language.
    EXPECT_EQ(text(Chrome::aboutX264, {aboutcredits::sourceOffer()}, Language::english), aboutcredits::x264());
    // Only the ending is checked, which requires the Spanish text to finish with the filled
    // argument and nothing after it.
    EXPECT_TRUE(text(Chrome::aboutX264, {aboutcredits::sourceOffer()}, Language::spanish)
                    .ends_with("está en " + aboutcredits::sourceOffer()));
}

}  // namespace
}  // namespace zendry
