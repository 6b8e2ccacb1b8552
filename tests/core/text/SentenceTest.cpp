/*
 * Guards the Sentence catalogue, whose English templates double as the key by which finished
 * messages are recognised and translated. Two handwritten tables hold the expected wording: one
 * for every English template in enum order, the other for those Spanish templates whose text is
 * fixed. The first tests compare the catalogue with the enum and with these tables, and the later
 * ones check that both languages take the same arguments and that filled Spanish reads as
 * expected. A changed word in the catalogue therefore has to be changed here as well.
 */
#include "core/text/Sentence.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace zendry {
namespace {

using catalogue::phrase;

// Every English template, exactly as producers write it.
const std::vector<std::pair<Sentence, std::string>>& englishTable() {
    // Rows stand in the order of the enum, because the test walks both by index; a new sentence
    // goes at the same position in each. Limits such as 200 MB, 100 pages or the 50 files of the
    // list are plain text and not arguments, so a changed limit means new wording in both
    // languages. Sentences with a full stop stand alone, while many of the short entries near the
    // end are pieces to be joined with " · ".
    static const std::vector<std::pair<Sentence, std::string>> table = {
        {Sentence::emptyFile, "This file is empty."},
        {Sentence::overSizeLimit, "This file is over 200 MB, the most Zendry handles."},
        {Sentence::folder, "This is a folder. Add the files inside it instead."},
        {Sentence::notARegularFile, "This isn't a regular file. Add the original file instead of a link."},
        {Sentence::sourceChanged, "The source changed while it was being copied. Add it again."},
        {Sentence::unreadableSource, "Zendry isn't allowed to read this file, so it was left as it is. Check its permissions in your file manager, then add it again."},
        {Sentence::diskFull, "Your disk is full, so Zendry stopped and left this file as it is. Free up some space, then add it again."},
        {Sentence::unreadableImage, "Zendry couldn't read this file as an image. It may be damaged or saved in another format."},
        {Sentence::unsupportedFormat, "Zendry doesn't compress this kind of file yet. Save it as PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV, then add it."},
        {Sentence::animatedImage, "Animated images aren't supported yet, so this one was left as it is."},
        {Sentence::unsupportedColourMode, "This image's color mode isn't supported yet. Export an 8-bit sRGB copy, then add it."},
        {Sentence::sixteenBitImage, "This image has more than 8 bits per color channel (16-bit, for example), which Zendry doesn't compress yet. Export an 8-bit sRGB copy from Photoshop, Affinity or GIMP, then add it."},
        {Sentence::cmykImage, "This image is CMYK, a print color mode, which Zendry doesn't compress yet. Convert it to sRGB (8 bits) in Photoshop, Affinity or GIMP, export a copy, then add it."},
        {Sentence::hdrImage, "This image uses HDR colors that a Zendry copy can't keep yet. Export a standard 8-bit sRGB copy from Photoshop, Affinity or GIMP, then add it."},
        {Sentence::multiPageTIFF, "This TIFF has more than one page, which Zendry can't keep yet, so it was left as it is. Export the page you need as a PNG or JPEG, then add it."},
        {Sentence::tooManyPixels, "This image is %1$ld × %2$ld pixels, about %3$ld megapixels. Zendry handles %4$@ up to %5$ld. Export a smaller copy, then add it."},
        {Sentence::sideTooLong, "This image is %1$ld × %2$ld pixels. %3$@ %4$@ can be at most %5$ld pixels on each side, so it was left as it is."},
        {Sentence::beyondMacOSSide, "This image is %1$ld × %2$ld pixels. The system can't open an image over %3$ld pixels on a side, so it was left as it is."},
        {Sentence::unknownDimensions, "The system couldn't read this image's width and height, so it was left as it is."},
        {Sentence::damaged, "This %@ is damaged or incomplete, so no smaller copy was made."},
        {Sentence::encodeFailed, "Zendry couldn't make a %@ copy of this image, so it was left as it is."},
        {Sentence::profileNotConvertible, "Zendry couldn't convert this image's color profile (%@) to sRGB. Export an sRGB copy, then add it."},
        {Sentence::pdfLockedOrDamaged, "This PDF is password-protected or damaged, so Zendry can't open it. Remove the password or export it again, then add it."},
        {Sentence::pdfNoPages, "This PDF has no pages, so there is nothing to compress."},
        {Sentence::pdfTooManyPages, "This PDF has %ld pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add them."},
        {Sentence::pdfPageTooLarge, "A page of this PDF is over 200 inches on a side, which Zendry doesn't handle, so it was left as it is."},
        {Sentence::pdfImageTooLarge, "This PDF holds an image over 40 megapixels, or one Zendry can't measure, so it was left as it is."},
        {Sentence::pdfPageTooDetailed, "Page %1$ld of this PDF holds about %2$ld megapixels of images. Zendry handles up to %3$ld a page, a letter page at 600 dpi. Scan it at 300 dpi, then add it."},
        {Sentence::pdfTooComplex, "This PDF has more internal parts than Zendry can check safely, so it was left as it is."},
        {Sentence::pdfImagesTooLargeToVerify, "This PDF's images are too large in total for Zendry to prove its copy keeps them, so it was left as it is."},
        {Sentence::pdfForm, "This PDF has a fillable form, which Zendry can't keep yet, so it was left as it is. A flattened copy can be compressed."},
        {Sentence::pdfSignature, "This PDF is digitally signed. Any change would break the signature, so it was left as it is."},
        {Sentence::pdfProtection, "This PDF has permission restrictions, so Zendry left it as it is. Remove them, then add it."},
        {Sentence::pdfTags, "This PDF has accessibility tags, which Zendry can't keep yet, so it was left as it is. A copy without tags can be compressed."},
        {Sentence::pdfBookmarks, "This PDF has bookmarks, which Zendry can't keep yet, so it was left as it is. A copy without bookmarks can be compressed."},
        {Sentence::pdfAttachments, "This PDF has attached files, which Zendry can't keep yet, so it was left as it is. Save and remove them, then add it."},
        {Sentence::pdfAutomaticActions, "This PDF runs actions or scripts when it opens, which Zendry can't keep yet, so it was left as it is."},
        {Sentence::pdfPrintProfile, "This is a print-production PDF (PDF/X, or with a print output intent), which Zendry can't keep yet, so it was left as it is."},
        {Sentence::pdfPageLinks, "This PDF has links to its own pages, which Zendry can't keep yet, so it was left as it is. A copy without them can be compressed."},
        {Sentence::pdfMedia, "This PDF has audio or video, which Zendry can't keep yet, so it was left as it is."},
        {Sentence::pdfComments, "This PDF has comments or highlights, which Zendry can't keep yet, so it was left as it is. A flattened copy can be compressed."},
        {Sentence::pdfUnavailable, "This copy of Zendry can't make PDF copies, so the PDF was left as it is."},
        {Sentence::videoOverSizeLimit, "This video is over 8 GB, the most Zendry handles."},
        {Sentence::audioOnly, "This is an audio file. Zendry compresses pictures and videos, not sound, so it was left as it is."},
        {Sentence::videoNoPicture, "Zendry can't find a picture in this file, or can't open it (it may be protected or damaged), so it was left as it is."},
        {Sentence::videoSeveralTracks, "This video has more than one picture track, which Zendry can't keep yet, so it was left as it is."},
        {Sentence::videoTilted, "This video is mirrored or turned at an angle Zendry can't keep yet, so it was left as it is. Export it upright, then add it."},
        {Sentence::videoAlpha, "This video has transparency, which an MP4 copy can't keep, so it was left as it is."},
        {Sentence::videoSlowMotion, "This is a slow-motion clip. Zendry would play it at normal speed, so it was left as it is."},
        {Sentence::videoColour, "This video's colours (HDR10, Dolby Vision or a wide colour range) can't be converted safely yet, so it was left as it is."},
        {Sentence::videoTooSmall, "This video's picture is too small or too short for Zendry to make a copy, so it was left as it is."},
        {Sentence::videoTooLong, "This video is too long for Zendry to make a copy of, so it was left as it is. Trim it, then add it again."},
        {Sentence::videoOlderColour, "This video uses an older colour standard that the copy would misread, so it was left as it is."},
        {Sentence::videoNoSetting, "This copy of Zendry has no setting for a video like this one, so it was left as it is."},
        {Sentence::videoTimestamps, "This video's timing is broken (its frames jump in time), so it was left as it is."},
        {Sentence::videoNoRoom, "There isn't enough free space to make a copy of this video, so it was left as it is. Free up some space, then add it again."},
        {Sentence::videoUnavailable, "This copy of Zendry can't make video copies, so the video was left as it is."},
        {Sentence::videoEncodeFailed, "Zendry couldn't make a copy of this video, so it was left as it is."},
        {Sentence::videoStalled, "Making this video's copy stopped making progress, so Zendry stopped and left it as it is."},
        {Sentence::videoTimeLimit, "This video took more than three hours, so Zendry stopped and left it as it is."},
        {Sentence::videoAlreadyLight, "Original kept · this video is already about as light as a share copy gets, so no smaller copy was made."},
        {Sentence::jpegIsNotATarget, "JPEG is a target only for HEIC photos. A PNG, WebP or AVIF may hold transparency a JPEG cannot, and already opens on other people's devices."},
        {Sentence::transparentHEICIsNotAJPEG, "This HEIC has transparency, which a JPEG can't hold, so no JPEG copy was made."},
        {Sentence::grayscaleHEICIsNotAJPEG, "Grayscale HEIC files can't be made into JPEG yet, so no JPEG copy was made."},
        {Sentence::pngIsNotATarget, "PNG cannot be a target yet. A PNG copy of a photograph is almost always larger than what you started with."},
        {Sentence::heicIsNotATarget, "HEIC cannot be a target yet. Choose WebP or AVIF for a copy other people's devices can open."},
        {Sentence::heicHasNoReferenceDecoder, "HEIC files cannot be converted by this build. Zendry scores every format with that format's own decoder and cannot find the one for HEIC."},
        {Sentence::pdfHasNoImageTarget, "A PDF cannot be converted to an image format. Zendry compresses a PDF as a PDF."},
        {Sentence::noSmallerCopyTo, "%@ copy came out no smaller than the original. Your file is kept as it is."},
        {Sentence::queueFullOne, "%ld file wasn't added: the list holds 50. Clear finished files, then add it again."},
        {Sentence::queueFullMany, "%ld files weren't added: the list holds 50. Clear finished files, then add them again."},
        {Sentence::memoryLimit, "This file needed more than 2 GB of memory, so Zendry stopped and left it as it is."},
        {Sentence::storageLimit, "This file needed more than 600 MB of temporary space, so Zendry stopped and left it as it is."},
        {Sentence::timeLimit, "This file took more than two minutes, so Zendry stopped and left it as it is."},
        {Sentence::saveDiskFull, "The disk you're saving to is full. Free up some space, or save the copy to another disk."},
        {Sentence::saveNotAllowed, "Zendry isn't allowed to write in that folder. Save the copy to another folder."},
        {Sentence::saveFailed, "The copy couldn't be written to that folder. Save it again, or save it to another folder."},
        {Sentence::saveNamesTaken, "That folder already holds 10000 copies with this name. Save the copy to another folder."},
        {Sentence::transient, "Something went wrong making this copy. Your original is safe. Try again, or send feedback."},
        {Sentence::deterministic, "Zendry couldn't make a copy that passed its own checks. Your original is safe. If you'd like us to look into it, send feedback."},
        {Sentence::notMadeYet, "Not made yet: no room until finished copies are saved. Click to try again."},
        {Sentence::animatedAndMultiImage, "Animated and multi-image files are not supported yet."},
        {Sentence::notASupportedImage, "This file is not a supported image, or its image data could not be decoded."},
        {Sentence::originalPreserved, "Original preserved."},
        {Sentence::canceled, "Canceled."},
        {Sentence::privateFolderUnavailable, "Zendry couldn't make a private work folder in %@. Your original is safe."},
        {Sentence::zendryQuality, "Zendry quality"},
        {Sentence::balancedQuality, "Balanced quality"},
        {Sentence::originalPreservedNote, "original preserved"},
        {Sentence::originalKept, "Original kept"},
        {Sentence::sharingCopy, "Sharing copy"},
        {Sentence::shareCopy, "Share copy"},
        {Sentence::illustratorRemoved, "Illustrator editing data removed"},
        {Sentence::illustratorKept, "Illustrator editing data kept"},
        {Sentence::losslessCopy, "Lossless copy"},
        {Sentence::noSmallerCopyAtThisQuality, "No smaller copy at this quality."},
        {Sentence::blurFineDetail, "a smaller copy would blur fine detail"},
        {Sentence::editingDataBlocksSmaller, "no smaller copy keeps the Illustrator editing data"},
        {Sentence::ranOutOfTimeSmallerCopy, "ran out of time to check a smaller copy"},
        {Sentence::ranOutOfTimeSmallerOne, "ran out of time to check a smaller one"},
        {Sentence::jpegCheckUnfinished, "a full-frame JPEG quality check could not finish safely"},
        {Sentence::jpegNoSmallerMeetsLimit, "no smaller JPEG copy met the full-frame quality limit"},
        {Sentence::tooSmallToCheck, "an image under %ld pixels on a side is too small to check"},
        {Sentence::videoAlreadyLightNote, "this video is already about as light as a share copy gets, so no smaller copy was made."},
        {Sentence::targetCopy, "%@ copy"},
        {Sentence::opensEverywhere, "opens everywhere"},
        {Sentence::notKeptHDR, "Bright HDR highlights aren't kept in the %@"},
        {Sentence::heicNotKeptHDR, "a smaller copy would dim its bright HDR highlights"},
        {Sentence::heicRecompressed, "HEIC recompressed by the system"},
        {Sentence::notCheckedAgainstRule, "not checked against Zendry's quality rule"},
        {Sentence::resavedByMacOS, "Re-saved by the system"},
        {Sentence::qualityNotChecked, "quality not checked"},
        {Sentence::wasChanged, "%1$@ (was %2$@)"},
        {Sentence::stereoWas, "stereo (was %ld channels)"},
        {Sentence::audioDropped, "audio dropped"},
    };
    // The table is built on the first call and lives until the program ends, so the reference
    // stays valid and repeated calls inside a loop do not build it again.
    return table;
}

// The Spanish templates whose wording is fixed.
const std::vector<std::pair<Sentence, std::string>>& fixedSpanish() {
    // Rows are looked up by their enum value, so this list may leave sentences out and its order
    // does not matter. notARegularFile, for example, has no row, and its Spanish is checked only
    // for being present, for its arguments and for unwanted words. Two English sentences may share
    // one translation, as sharingCopy and shareCopy do with "Copia para compartir", because
    // messages are recognised by their English text. Capital letters count as well:
    // illustratorRemoved starts with a capital in English and with a small letter in Spanish.
    static const std::vector<std::pair<Sentence, std::string>> table = {
        {Sentence::emptyFile, "Este archivo está vacío."},
        {Sentence::overSizeLimit, "Este archivo pesa más de 200 MB, lo máximo que acepta Zendry."},
        {Sentence::folder, "Esto es una carpeta. Agrega los archivos que contiene."},
        {Sentence::unsupportedFormat, "Zendry todavía no comprime este tipo de archivo. Guárdalo como PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 o MOV y agrégalo."},
        {Sentence::tooManyPixels, "Esta imagen tiene %1$ld × %2$ld píxeles, unos %3$ld megapíxeles. Zendry acepta imágenes %4$@ de hasta %5$ld megapíxeles. Exporta una copia más pequeña y agrégala."},
        {Sentence::sideTooLong, "Esta imagen tiene %1$ld × %2$ld píxeles. Un archivo %4$@ puede medir como máximo %5$ld píxeles por lado, así que se dejó como está."},
        {Sentence::beyondMacOSSide, "Esta imagen tiene %1$ld × %2$ld píxeles. El sistema no puede abrir una imagen de más de %3$ld píxeles por lado, así que se dejó como está."},
        {Sentence::damaged, "Este archivo %@ está dañado o incompleto, así que no se hizo una copia más liviana."},
        {Sentence::encodeFailed, "Zendry no pudo hacer una copia %@ de esta imagen, así que se dejó como está."},
        {Sentence::profileNotConvertible, "Zendry no pudo convertir el perfil de color de esta imagen (%@) a sRGB. Exporta una copia sRGB y agrégala."},
        {Sentence::pdfTooManyPages, "Este PDF tiene %ld páginas. Zendry acepta hasta 100. Divídelo en partes de 100 páginas o menos y agrégalas."},
        {Sentence::pdfPageTooDetailed, "La página %1$ld de este PDF tiene unos %2$ld megapíxeles de imágenes. Zendry acepta hasta %3$ld por página, una página carta a 600 ppp. Escanéalo a 300 ppp y agrégalo."},
        {Sentence::pdfSignature, "Este PDF tiene firma digital. Cualquier cambio la rompería, así que se dejó como está."},
        {Sentence::videoAlreadyLight, "Original conservado · este video ya es casi tan liviano como puede ser una copia para compartir, así que no se hizo una copia más pequeña."},
        {Sentence::noSmallerCopyTo, "La copia %@ no quedó más liviana que el original. Tu archivo se dejó como está."},
        {Sentence::queueFullOne, "No se agregó %ld archivo: la lista admite 50. Quita los archivos terminados y vuelve a agregarlo."},
        {Sentence::queueFullMany, "No se agregaron %ld archivos: la lista admite 50. Quita los archivos terminados y vuelve a agregarlos."},
        {Sentence::memoryLimit, "Este archivo necesitó más de 2 GB de memoria, así que Zendry se detuvo y lo dejó como está."},
        {Sentence::storageLimit, "Este archivo necesitó más de 600 MB de espacio temporal, así que Zendry se detuvo y lo dejó como está."},
        {Sentence::timeLimit, "Este archivo tardó más de dos minutos, así que Zendry se detuvo y lo dejó como está."},
        {Sentence::saveDiskFull, "El disco donde guardas está lleno. Libera espacio o guarda la copia en otro disco."},
        {Sentence::saveNamesTaken, "Esa carpeta ya tiene 10000 copias con este nombre. Guarda la copia en otra carpeta."},
        {Sentence::transient, "Algo salió mal al hacer esta copia. Tu original está a salvo. Vuelve a intentarlo o envía un comentario."},
        {Sentence::deterministic, "Zendry no pudo hacer una copia que pasara sus propias comprobaciones. Tu original está a salvo. Si quieres que lo revisemos, envía un comentario."},
        {Sentence::notMadeYet, "Aún no se hizo: no hay espacio hasta que se guarden las copias terminadas. Haz clic para intentarlo de nuevo."},
        {Sentence::originalPreserved, "Original intacto."},
        {Sentence::canceled, "Cancelado."},
        {Sentence::privateFolderUnavailable, "Zendry no pudo crear una carpeta de trabajo privada en %@. Tu original está a salvo."},
        {Sentence::zendryQuality, "Calidad Zendry"},
        {Sentence::balancedQuality, "Calidad equilibrada"},
        {Sentence::originalPreservedNote, "original intacto"},
        {Sentence::originalKept, "Original conservado"},
        {Sentence::sharingCopy, "Copia para compartir"},
        {Sentence::shareCopy, "Copia para compartir"},
        {Sentence::illustratorRemoved, "datos de edición de Illustrator eliminados"},
        {Sentence::illustratorKept, "datos de edición de Illustrator conservados"},
        {Sentence::losslessCopy, "Copia sin pérdida"},
        {Sentence::noSmallerCopyAtThisQuality, "No hay una copia más liviana con esta calidad."},
        {Sentence::blurFineDetail, "una copia más liviana desenfocaría el detalle fino"},
        {Sentence::editingDataBlocksSmaller, "ninguna copia más liviana conserva los datos de edición de Illustrator"},
        {Sentence::ranOutOfTimeSmallerCopy, "no alcanzó el tiempo para comprobar una copia más liviana"},
        {Sentence::ranOutOfTimeSmallerOne, "no alcanzó el tiempo para comprobar una más liviana"},
        {Sentence::jpegCheckUnfinished, "la comprobación de calidad de la imagen JPEG completa no pudo terminar de forma segura"},
        {Sentence::jpegNoSmallerMeetsLimit, "ninguna copia JPEG más liviana cumplió el límite de calidad en la imagen completa"},
        {Sentence::tooSmallToCheck, "una imagen de menos de %ld píxeles por lado es demasiado pequeña para comprobarla"},
        {Sentence::videoAlreadyLightNote, "este video ya es casi tan liviano como puede ser una copia para compartir, así que no se hizo una copia más pequeña."},
        {Sentence::targetCopy, "Copia %@"},
        {Sentence::opensEverywhere, "se abre en cualquier lugar"},
        {Sentence::notKeptHDR, "Las luces HDR brillantes no se conservan en el %@"},
        {Sentence::heicNotKeptHDR, "una copia más liviana atenuaría sus luces HDR brillantes"},
        {Sentence::heicRecompressed, "HEIC recomprimido por el sistema"},
        {Sentence::notCheckedAgainstRule, "sin comprobar con la regla de calidad de Zendry"},
        {Sentence::resavedByMacOS, "Guardada de nuevo por el sistema"},
        {Sentence::qualityNotChecked, "calidad sin comprobar"},
        {Sentence::wasChanged, "%1$@ (antes %2$@)"},
        {Sentence::stereoWas, "estéreo (antes %ld canales)"},
        {Sentence::audioDropped, "sin audio"},
    };
    return table;
}

// Ties the catalogue to the enum. The number of rows, the value in each row and the uniqueness of
// the ids are checked together, since a repeated row could otherwise make up for a missing one and
// leave the count unchanged.
TEST(SentenceTest, CatalogueListsEveryCaseOnceInDeclarationOrder) {
    const auto entries = catalogue::entries<Sentence>();
    // The same 115 is part of the total in the phrase book test, so adding or removing a sentence
    // means changing both numbers. The check is an assertion because comparing rows by index tells
    // little once the count is off.
    ASSERT_EQ(entries.size(), 115u);
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Requires the enum values to run from 0 to 114 in row order. A sentence inserted in the
        // enum but appended at the end of the catalogue would fail from the insertion point
        // onwards, and the id in the message shows where the two part.
        EXPECT_EQ(static_cast<std::size_t>(entries[i].value), i) << entries[i].id;
        // insert reports false in second when the id is already in the set, so the failure falls
        // on the later of two equal ids and names it.
        EXPECT_TRUE(ids.insert(entries[i].id).second) << entries[i].id;
    }
    EXPECT_EQ(catalogue::id(Sentence::emptyFile), "emptyFile");
    // Ids follow the enum spelling and not the wording, which is why this one holds a platform
    // name although its text says "Re-saved by the system". The check for platform names further
    // down reads only the templates, so ids like this one pass.
    EXPECT_EQ(catalogue::id(Sentence::resavedByMacOS), "resavedByMacOS");
    // This name is the word before the dot in qualified ids such as "Sentence.emptyFile", so
    // changing it would affect code that looks phrases up by that form.
    EXPECT_EQ(CatalogueTraits<Sentence>::name, "Sentence");
}

TEST(SentenceTest, EnglishTemplatesAreExact) {
    // The enum values come from the catalogue itself and the expected text from the handwritten
    // table, so a sentence present in only one of them changes the size or the order and is
    // noticed.
    const auto cases = catalogue::allCases<Sentence>();
    // Must stop the test on failure: the loop runs over the catalogue and indexes the table with
    // the same i, so a table that is one row short would be read past its end.
    ASSERT_EQ(englishTable().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [value, english] = englishTable()[i];
        // Checked before the wording, so that a shifted row is reported as the wrong case. Without
        // it, a row in the wrong place would show up only as one differing text after another. The
        // text is printed because it identifies the table row, while the next check prints the id
        // of the case.
        EXPECT_EQ(value, cases[i]) << english;
        EXPECT_EQ(phrase(value).english, english) << catalogue::id(value);
    }
}

TEST(SentenceTest, FixedSpanishTemplatesAreExact) {
    // Compares templates before they are filled, placeholders included. Writing "%@" where the
    // table has "%1$@" would therefore fail here, even though both take the first argument when
    // they come first. A row that is wrong does not stop the others, so one run lists every
    // difference.
    for (const auto& [value, spanish] : fixedSpanish()) EXPECT_EQ(phrase(value).spanish, spanish) << catalogue::id(value);
}

TEST(SentenceTest, SpanishTakesTheSameArgumentsAsEnglish) {
    // Collects position and conversion as a set, so order and repetition do not count. "%1$@ (was
    // %2$@)" and a translation that names the second argument first would give the same set.
    // Unnumbered placeholders get their position from the running count, which makes "%ld" equal
    // to "%1$ld" here.
    auto positions = [](const std::string& text) {
        std::set<std::pair<int64_t, char>> found;
        for (const auto& p : Phrase::placeholders(text)) found.insert({p.position, p.conversion});
        return found;
    };
    for (const auto& entry : catalogue::entries<Sentence>()) {
        const Phrase& p = entry.phrase;
        // An empty translation needs its own check: for a sentence without arguments both sets are
        // empty, so the comparison below would accept it and the user would see no text.
        EXPECT_FALSE(p.spanish.empty()) << entry.id;
        auto english = positions(p.english);
        // English needs "A" or "An" before the format name and gets it as argument 3, whereas the
        // Spanish template has the fixed words "Un archivo". English takes positions 1 to 5 and
        // Spanish 1, 2, 4 and 5, so removing 3 makes the sets equal. The numbers are not closed up
        // in Spanish, because both languages are filled from the same argument list and position 4
        // must remain the format name.
        if (entry.value == Sentence::sideTooLong) english.erase({3, '@'});
        EXPECT_EQ(positions(p.spanish), english) << entry.id;
        // A template that takes arguments holds no other percent sign.
        for (const std::string* t : {&p.english, &p.spanish}) {
            // Counts every percent sign, including those in sentences without arguments, which is
            // stricter than the similar check over all phrases. The damaged template has one sign
            // and one placeholder and passes. Adding "50%" to it would give two signs for one
            // placeholder, and "50%%" three; both fail. A sentence that needs a percentage has to
            // spell it out or receive it as text in an argument.
            const auto signs = std::count(t->begin(), t->end(), '%');
            EXPECT_EQ(static_cast<std::size_t>(signs), Phrase::placeholders(*t).size()) << entry.id;
        }
    }
}

TEST(SentenceTest, NoTemplateNamesTheOriginalPlatform) {
    // The match is case-sensitive and finds the word anywhere in the text, so "Mail" also rejects
    // longer words that begin with it, while "Mac " needs the space to match. "Preview" is refused
    // outright here, whereas the check over all phrases refuses it only after "or". Wording such
    // as "your file manager" or "the system" passes and fits any desktop.
    for (const auto& entry : catalogue::entries<Sentence>())
        for (const std::string* t : {&entry.phrase.english, &entry.phrase.spanish})
            for (const char* word : {"macOS", "Finder", "Preview", "alias", "Mac ", "Mail"})
                EXPECT_EQ(t->find(word), std::string::npos) << entry.id << ": " << *t;
}

// Covers what comparing templates cannot show: that the arguments land in the right place in a
// finished sentence. The arguments are given in the numbering of the template, which both
// languages share.
TEST(SentenceTest, SpanishTemplatesFilledWithArguments) {
    using catalogue::text;
    const Language es = Language::spanish;
    // The number is an argument even in the singular sentence, so the 1 must still be passed.
    // Filling does not choose between singular and plural; that choice is made by picking
    // queueFullOne or queueFullMany beforehand.
    EXPECT_EQ(text(Sentence::queueFullOne, {1}, es),
              "No se agregó 1 archivo: la lista admite 50. Quita los archivos terminados y vuelve a agregarlo.");
    // 20000 × 15000 is 300 million pixels, hence the 300, but filling does no arithmetic and the
    // caller has to pass the megapixels already worked out. Numbers appear without grouping, so
    // 20000 stays "20000" in Spanish too. The format name comes before the limit, which gives
    // "imágenes PNG de hasta 40 megapíxeles".
    EXPECT_EQ(text(Sentence::tooManyPixels, {20000, 15000, 300, "PNG", 40}, es),
              "Esta imagen tiene 20000 × 15000 píxeles, unos 300 megapíxeles. Zendry acepta imágenes PNG de hasta 40 "
              "megapíxeles. Exporta una copia más pequeña y agrégala.");
    // The "A" is passed although Spanish has no place for it; an unused argument is ignored.
    // Leaving it out would move "WebP" to position 3 and 16383 to position 4, and "%5$ld" would
    // then stay in the text as written.
    EXPECT_EQ(text(Sentence::sideTooLong, {20000, 300, "A", "WebP", 16383}, es),
              "Esta imagen tiene 20000 × 300 píxeles. Un archivo WebP puede medir como máximo 16383 píxeles por lado, "
              "así que se dejó como está.");
    // The same argument list now uses all five positions, and the third supplies the article in "A
    // WebP". Together with the Spanish line above it shows that one list serves both languages, so
    // a caller does not need to know which one is shown.
    EXPECT_EQ(text(Sentence::sideTooLong, {20000, 300, "A", "WebP", 16383}, Language::english),
              "This image is 20000 × 300 pixels. A WebP can be at most 16383 pixels on each side, so it was left as it "
              "is.");
    // Both values arrive as text with their units, so the template serves frame rates as well as
    // picture sizes. The new value comes first and the old one second; swapped, the sentence would
    // still read well but state the opposite.
    EXPECT_EQ(text(Sentence::wasChanged, {"30 fps", "60 fps"}, es), "30 fps (antes 60 fps)");
    // The argument is the number of channels before the change, given as a number and not as text.
    // This sentence has its own template because its words need translating: through wasChanged,
    // "stereo" and "channels" would be carried over in English.
    EXPECT_EQ(text(Sentence::stereoWas, {6}, es), "estéreo (antes 6 canales)");
    EXPECT_EQ(text(Sentence::targetCopy, {"WebP"}, es), "Copia WebP");
    // The separator belongs to this one sentence. Its two halves also exist as originalKept and
    // videoAlreadyLightNote, with the same words in both languages, so a message gives the same
    // Spanish whether it is matched whole or split at " · ". A change to the wording here has to
    // be made in those two as well, or the results would drift apart. No arguments are passed, so
    // the template is returned as it stands.
    EXPECT_EQ(text(Sentence::videoAlreadyLight, es),
              "Original conservado · este video ya es casi tan liviano como puede ser una copia para compartir, así "
              "que no se hizo una copia más pequeña.");
}

}  // namespace
}  // namespace zendry
