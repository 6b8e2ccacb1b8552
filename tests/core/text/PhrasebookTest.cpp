/*
 * Tests translation that starts from finished English text: localize has to recognise which
 * sentence template produced a message, read the arguments back out and fill the Spanish template
 * with them. A message is matched whole first and then part by part around " · ", and text that
 * matches nothing comes back unchanged. The tests feed it handwritten messages, every Sentence row
 * filled with sample arguments, and the output of the functions that write messages. The remaining
 * tests check the combined list of Chrome, Presented and Sentence phrases, on whose order and
 * counts the fixed indexes depend.
 */
#include "core/text/Phrasebook.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/imaging/HDRGainMap.hpp"
#include "core/imaging/SearchBudget.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/process/WorkLimits.hpp"
#include "core/sentences/ErrorFallback.hpp"
#include "core/sentences/Level.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Presented.hpp"
#include "core/text/Sentence.hpp"
#include "core/video/VideoRefusal.hpp"

namespace zendry {
namespace {

using phrasebook::localize;
constexpr Language es = Language::spanish;
constexpr Language en = Language::english;

// Splits at each separator and keeps empty pieces, so an empty message gives one empty part and "a
// · b" gives "a" and "b". The middle dot takes two bytes in UTF-8, which makes the separator four
// bytes long; its size is therefore measured from the string and not written as 3.
std::vector<std::string> parts(const std::string& message) {
    std::vector<std::string> out;
    for (std::size_t from = 0;;) {
        const std::size_t at = message.find(" · ", from);
        out.push_back(message.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + std::string(" · ").size();
    }
}

TEST(PhrasebookTest, TranslatesWholeMessagesAndPartByPart) {
    struct Case {
        const char* english;
        const char* spanish;
    };
    // In the share copy row the whole message fits no template, so its three parts are translated
    // separately. The middle one is read as "1280 × 720" and "1920 × 1080" around the literal "
    // (was ", and both captures go into the Spanish unchanged. A mixed result is allowed: a known
    // first part is translated even when the part after it is unknown.
    const Case cases[] = {
        {"This file is empty.", "Este archivo está vacío."},
        {"2 files weren't added: the list holds 50. Clear finished files, then add them again.",
         "No se agregaron 2 archivos: la lista admite 50. Quita los archivos terminados y vuelve a agregarlos."},
        {"HEIC recompressed by the system · not checked against Zendry's quality rule · original preserved",
         "HEIC recomprimido por el sistema · sin comprobar con la regla de calidad de Zendry · original intacto"},
        {"Original kept · a smaller copy would blur fine detail",
         "Original conservado · una copia más liviana desenfocaría el detalle fino"},
        {"WebP copy", "Copia WebP"},
        // The whole sentence holds the separator and is one row.
        {"Original kept · this video is already about as light as a share copy gets, so no smaller copy was made.",
         "Original conservado · este video ya es casi tan liviano como puede ser una copia para compartir, así que "
         "no se hizo una copia más pequeña."},
        // The English article has no place in the Spanish template.
        {"This image is 20000 × 300 pixels. A WebP can be at most 16383 pixels on each side, so it was left as it "
         "is.",
         "Esta imagen tiene 20000 × 300 píxeles. Un archivo WebP puede medir como máximo 16383 píxeles por lado, "
         "así que se dejó como está."},
        // The longer literal is tried before the loose "%1$@ (was %2$@)".
        {"stereo (was 6 channels)", "estéreo (antes 6 canales)"},
        {"1280 × 720 (was 1920 × 1080)", "1280 × 720 (antes 1920 × 1080)"},
        // A text capture never takes a separator, so the loose templates cannot swallow joined parts.
        {"Original kept · ran out of time to check a smaller copy",
         "Original conservado · no alcanzó el tiempo para comprobar una copia más liviana"},
        {"Share copy · 1280 × 720 (was 1920 × 1080) · audio dropped",
         "Copia para compartir · 1280 × 720 (antes 1920 × 1080) · sin audio"},
        // Parts that match nothing stay as they are.
        {"Original kept · the encoder said no", "Original conservado · the encoder said no"},
        {"first part · second part", "first part · second part"},
        {"Nothing here matches.", "Nothing here matches."},
        // One character off, or text where the template has a literal, stays English.
        {"This file is empty", "This file is empty"},
        {"This file is empty!", "This file is empty!"},
        {"This file is empty.x", "This file is empty.x"},
        // A digit capture takes digits only; a number beyond 64 bits becomes 0.
        {"This PDF has -5 pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add them.",
         "This PDF has -5 pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add them."},
        {"This PDF has 99999999999999999999 pages. Zendry handles up to 100. Split it into parts of 100 pages or "
         "fewer, then add them.",
         "Este PDF tiene 0 páginas. Zendry acepta hasta 100. Divídelo en partes de 100 páginas o menos y agrégalas."},
        // Captured text is inserted as it is, pattern characters and line breaks included.
        {"Zendry couldn't convert this image's color profile (Display P3 (v4).*\n[x]) to sRGB. Export an sRGB copy, "
         "then add it.",
         "Zendry no pudo convertir el perfil de color de esta imagen (Display P3 (v4).*\n[x]) a sRGB. Exporta una "
         "copia sRGB y agrégala."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(localize(c.english, es), c.spanish) << c.english;
}

TEST(PhrasebookTest, EnglishComesBackUnchanged) {
    for (const char* message : {"This file is empty.", "Original kept · ran out of time to check a smaller copy",
                                "WebP copy", "", "anything at all"})
        EXPECT_EQ(localize(message, en), message);
}

// Every sentence the catalogue knows, filled in English, comes back as the same sentence filled in Spanish:
// no looser template takes a message meant for another, and every literal matches only itself.
TEST(PhrasebookTest, EverySentenceRoundTrips) {
    // The word is chosen by position, so "An" lands third, where sideTooLong takes its article.
    // Brackets, dots and stars are included because they would be misread if captured text were
    // treated as a pattern.
    const std::vector<std::string> words = {"WebP", "Display P3", "An", "JPEG (v2)", "x.y*"};
    for (const auto& row : catalogue::entries<Sentence>()) {
        std::vector<PhraseArgument> arguments;
        int64_t maxPosition = 0;
        // Indexed directly by position, with slot 0 unused, so it has room for positions 1 to 5. A
        // sentence with a sixth argument needs a larger vector here and a sixth sample word.
        std::vector<char> conversions(6, 0);
        for (const auto& p : Phrase::placeholders(row.phrase.english)) {
            maxPosition = std::max(maxPosition, p.position);
            conversions[static_cast<std::size_t>(p.position)] = p.conversion;
        }
        for (int64_t i = 1; i <= maxPosition; ++i) {
            // Positions 1 to 5 give 1007, 1014, 1021, 1028 and 1035. The values all differ, so two
            // captures put back in the wrong order change the result, and four digits would reveal
            // any thousands separator.
            if (conversions[static_cast<std::size_t>(i)] == 'd') arguments.emplace_back(int64_t{1000 + 7 * i});
            else arguments.emplace_back(words[static_cast<std::size_t>(i - 1)]);
        }
        const std::string english = row.phrase.text(arguments, en);
        // A looser template that wins too early shows up here. The stereoWas row becomes "stereo
        // (was 1007 channels)", which also fits wasChanged; that match would give "stereo (antes
        // 1007 channels)" instead of "estéreo (antes 1007 canales)".
        EXPECT_EQ(localize(english, es), row.phrase.text(arguments, es)) << row.id << ": " << english;
    }
}

// The producers' English sentences are all known: nothing a producer writes is left in English, whole or in
// part, except the three launcher failures that exist in English only.
TEST(PhrasebookTest, EveryProducersSentenceIsTranslated) {
    std::vector<std::string> messages;
    for (const auto& record : refusals::catalogue()) messages.push_back(record.sentence);
    for (VideoRefusal refusal : videorefusal::allCases) messages.push_back(videorefusal::sentence(refusal));
    for (const std::string& human : errorfallback::humanMessages()) messages.push_back(human);
    for (ImageFormat format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp, ImageFormat::avif,
                               ImageFormat::heic}) {
        messages.push_back(ConversionPlan::published(format));
        messages.push_back(ConversionPlan::noSmallerCopy(format));
        messages.push_back(hdrgainmap::notKept(format));
        messages.push_back(hdrgainmap::publishedWithoutHDR(format));
        messages.push_back(refusals::damaged(imageformat::title(format)));
        messages.push_back(refusals::encodeFailed(imageformat::title(format)));
        messages.push_back(refusals::sideTooLong(20000, 300, imageformat::title(format), 16383));
        messages.push_back(refusals::tooManyPixels(20000, 15000, imageformat::title(format), 40));
    }
    // The & applies to the string each call returns, not to the function, so these calls must
    // return references to strings that outlive the loop. The two time sentences are data members
    // and fit the same list of pointers.
    for (const std::string* fixed :
         {&ConversionPlan::pngIsNotATarget(), &ConversionPlan::heicIsNotATarget(), &ConversionPlan::jpegIsNotATarget(),
          &ConversionPlan::transparentHEICIsNotAJPEG(), &ConversionPlan::grayscaleHEICIsNotAJPEG(),
          &ConversionPlan::heicHasNoReferenceDecoder(), &ConversionPlan::pdfHasNoImageTarget(),
          &WorkLimits::standard.timeSentence, &WorkLimits::video.timeSentence})
        messages.push_back(*fixed);
    messages.push_back(refusals::notARegularFile(false));
    messages.push_back(refusals::notARegularFile(true));
    // One and seven cover the singular and the plural sentence, which are separate templates.
    messages.push_back(refusals::queueFull(1));
    messages.push_back(refusals::queueFull(7));
    messages.push_back(refusals::pdfTooManyPages(250));
    messages.push_back(refusals::pdfPageTooDetailed(3, 80, 34));
    messages.push_back(refusals::beyondMacOSSide(70000, 10, 65535));
    messages.push_back(refusals::profileNotConvertible("Custom RGB"));
    messages.emplace_back(level::publishedMessage);
    messages.emplace_back(SearchBudget::ranOutOfTime);
    messages.emplace_back(hdrgainmap::heicNotKept);

    for (const std::string& message : messages) {
        const std::string spanish = localize(message, es);
        const auto englishParts = parts(message);
        // Comparing part by part catches a half translation. "Original conservado · the encoder
        // said no" differs from its English message as a whole, yet its second part is found among
        // the English parts and fails. A correct translation spelled exactly like the English
        // would fail too.
        for (const std::string& part : parts(spanish))
            EXPECT_EQ(std::count(englishParts.begin(), englishParts.end(), part), 0)
                << "left in English: \"" << part << "\" of " << message;
    }

    for (const char* englishOnly : {"The compression worker stopped unexpectedly. Your original is safe.",
                                    "Invalid worker response.", "Invalid compression result."})
        EXPECT_EQ(localize(englishOnly, es), englishOnly);
}

TEST(PhrasebookTest, EveryPhraseIsListedOnceUnderItsQualifiedName) {
    const auto every = phrasebook::everyPhrase();
    // The counts are those of Chrome, Presented and Sentence, in that order. They place the first
    // Presented phrase at index 118 and the first Sentence at 253. The assertion stops the test
    // before those indexes are used on a shorter list, and a new phrase in any of the three needs
    // its count raised here.
    ASSERT_EQ(every.size(), 118u + 135u + 115u);
    EXPECT_EQ(every.front().id, "Chrome.tagline");
    EXPECT_EQ(every.front().phrase, catalogue::phrase(Chrome::tagline));
    EXPECT_EQ(every[118].id, "Presented.waitingTurn");
    EXPECT_EQ(every[118 + 135].id, "Sentence.emptyFile");
    EXPECT_EQ(every.back().id, "Sentence.audioDropped");
    std::set<std::string> ids;
    for (const auto& named : every) EXPECT_TRUE(ids.insert(named.id).second) << named.id;
    // Each English sentence belongs to one case, or the phrase book could reach only the first of them.
    std::set<std::string> sentences;
    for (const auto& row : catalogue::entries<Sentence>())
        EXPECT_TRUE(sentences.insert(row.phrase.english).second) << row.id;
}

TEST(PhrasebookTest, EveryPhraseHasBothLanguagesWithTheSameArguments) {
    // Sorting removes the order of appearance, since Spanish may place its arguments differently.
    // Repeated placeholders are kept, so a language that uses an argument twice does not equal one
    // that uses it once.
    auto taken = [](const std::string& text) {
        std::vector<PhrasePlaceholder> found = Phrase::placeholders(text);
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.position != b.position ? a.position < b.position : a.conversion < b.conversion;
        });
        return found;
    };
    for (const auto& [id, phrase] : phrasebook::everyPhrase()) {
        EXPECT_FALSE(phrase.english.empty()) << id;
        EXPECT_FALSE(phrase.spanish.empty()) << id;
        auto english = taken(phrase.english);
        // The Spanish has no article to place.
        if (id == "Sentence.sideTooLong") std::erase(english, PhrasePlaceholder{3, '@'});
        EXPECT_EQ(taken(phrase.spanish), english) << id;
        // A template with arguments holds no other percent sign; a bare "%" stands only where none is taken.
        for (const std::string* t : {&phrase.english, &phrase.spanish}) {
            const std::size_t count = Phrase::placeholders(*t).size();
            // Texts without arguments are shown as written, so a sign as in "100 %" is harmless
            // there. In a template that is filled, "100%% of %@" would have three signs for one
            // placeholder and fail the comparison below.
            if (count == 0) continue;
            EXPECT_EQ(static_cast<std::size_t>(std::count(t->begin(), t->end(), '%')), count) << id;
        }
    }
}

TEST(PhrasebookTest, NoPhraseNamesTheOriginalPlatform) {
    for (const auto& [id, phrase] : phrasebook::everyPhrase())
        for (const std::string* t : {&phrase.english, &phrase.spanish})
            for (const char* word : {"macOS", "Finder", "Mac ", "Mac,", "Mail", "\u2318", "alias", "or Preview"})
                EXPECT_EQ(t->find(word), std::string::npos) << id << ": " << *t;
}

}  // namespace
}  // namespace zendry
