/*
 * Holds the English and Spanish text of buttons, menus, help tips and short messages as one table
 * with a row for each Chrome case. build writes the rows out, and entries keeps the finished table
 * for the rest of the program. catalogue::phrase and catalogue::id use a case's number as an index
 * into that table, so the rows must stand in the order of the enum's cases. Words that depend on
 * the platform, such as the command key and the file manager, are joined in while the table is
 * built. Templates keep their placeholders until catalogue::text is given arguments to fill them.
 */
#include "core/text/Chrome.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include "core/text/PlatformWords.hpp"

namespace zendry {

namespace {

using platformwords::joined;

using C = Chrome;
namespace words = platformwords;

// The Spanish zoom texts put a no-break space before "%" so that the number and the sign never part.
constexpr std::string_view nbsp = "\u00A0";

// Each row gives a case, its name, then its English and Spanish text in that order. Position alone
// finds a phrase: dropPromise is the fourth row, so its enum value must be 3, and a row added or
// left out here without the same change in the enum gives later cases a neighbour's text. Both
// languages of a row need the same placeholders, because one argument list serves either:
// saveAllLabel takes an integer through %ld, savesAsNextTo a text through %@. factLine numbers its
// three, %1$@ to %3$@, so a translation can reorder them while callers pass the same list.
std::vector<CatalogueEntry<Chrome>> build() {
    // Apostrophes are ASCII; "…" is U+2026, "·" U+00B7, "←" U+2190, "→" U+2192.
    std::vector<CatalogueEntry<Chrome>> rows = {
        {C::tagline, "tagline", {"Little bird. Lighter files.", "Pajarito. Archivos más livianos."}},
        {C::dropTitle, "dropTitle", {"Drop a little baggage.", "Suelta un poco de equipaje."}},
        {C::dropTitleTargeted, "dropTitleTargeted", {"A soft landing, right here.", "Un aterrizaje suave, aquí mismo."}},
        {C::dropPromise, "dropPromise",
         {"Zendry makes a lighter copy that looks the same.\nYour original stays put.",
          "Zendry hace una copia más liviana que se ve igual.\nTu original queda como está."}},
        {C::addFiles, "addFiles", {"Add Files…", "Agregar archivos…"}},
        {C::formats, "formats",
         {"PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 and MOV", "PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 y MOV"}},
        {C::addFilesHelp, "addFilesHelp",
         {joined({"Or drop more files anywhere on this list (", words::commandKey.english, "+O)"}),
          joined({"O suelta más archivos en cualquier parte de esta lista (", words::commandKey.spanish, "+O)"})}},
        {C::lockFull, "lockFull",
         {joined({"Everything stays on ", words::computer.english, " · Originals untouched"}),
          joined({"Todo se queda en ", words::computer.spanish, " · Originales intactos"})}},
        {C::lockShort, "lockShort",
         {joined({"Everything stays on ", words::computer.english}), joined({"Todo se queda en ", words::computer.spanish})}},
        {C::feedback, "feedback", {"Feedback", "Comentarios"}},
        {C::feedbackHelp, "feedbackHelp", {"Tell us about a problem or an idea", "Cuéntanos sobre un problema o una idea"}},
        {C::clearFinished, "clearFinished", {"Clear Finished", "Quitar terminados"}},
        {C::saveAll, "saveAll", {"Save All", "Guardar todo"}},
        {C::saveAllLabel, "saveAllLabel",
         {"Save all %ld copies next to their originals", "Guardar las %ld copias junto a sus originales"}},
        {C::whatsNewHelp, "whatsNewHelp", {"See what changed in this update", "Mira qué cambió en esta actualización"}},
        {C::installHelp, "installHelp", {"Install the new version of Zendry", "Instala la nueva versión de Zendry"}},
        {C::ok, "ok", {"OK", "Aceptar"}},
        {C::aboutZendry, "aboutZendry", {"About Zendry", "Acerca de Zendry"}},
        {C::checkForUpdates, "checkForUpdates", {"Check for Updates…", "Buscar actualizaciones…"}},
        {C::automaticUpdateChecks, "automaticUpdateChecks",
         {"Check for Updates Automatically", "Buscar actualizaciones automáticamente"}},
        {C::zendryWindow, "zendryWindow", {"Zendry Window", "Ventana de Zendry"}},
        {C::menuWhatsNew, "menuWhatsNew", {"What's New in Zendry", "Novedades de Zendry"}},
        {C::sendFeedbackMenu, "sendFeedbackMenu", {"Send Feedback…", "Enviar comentarios…"}},
        {C::website, "website", {"Zendry Website", "Sitio web de Zendry"}},
        {C::preview, "preview", {"Preview", "Vista previa"}},
        {C::save, "save", {"Save", "Guardar"}},
        {C::saveTo, "saveTo", {"Save To…", "Guardar en…"}},
        {C::removeFromList, "removeFromList", {"Remove from List", "Quitar de la lista"}},
        {C::showCopyInFinder, "showCopyInFinder",
         {joined({"Show Copy in ", words::fileManagerTitle.english}),
          joined({"Mostrar la copia en ", words::fileManagerTitle.spanish})}},
        {C::showOriginalInFinder, "showOriginalInFinder",
         {joined({"Show Original in ", words::fileManagerTitle.english}),
          joined({"Mostrar el original en ", words::fileManagerTitle.spanish})}},
        {C::showInFinder, "showInFinder",
         {joined({"Show in ", words::fileManagerTitle.english}), joined({"Mostrar en ", words::fileManagerTitle.spanish})}},
        {C::cancel, "cancel", {"Cancel", "Cancelar"}},
        {C::rowOfferHelp, "rowOfferHelp",
         {"Make a JPEG copy that opens on any computer, phone or website. It is usually larger than the HEIC.",
          "Haz una copia JPEG que se abre en cualquier computadora, teléfono o sitio web. Suele pesar más que el "
          "HEIC."}},
        {C::dragCopyHelp, "dragCopyHelp",
         {joined({"Drag the copy into ", words::fileManager.english, ", ", words::email.english, " or a browser"}),
          joined({"Arrastra la copia hacia ", words::fileManager.spanish, ", el ", words::email.spanish, " o un navegador"})}},
        {C::compressingFile, "compressingFile", {"Compressing %@", "Comprimiendo %@"}},
        {C::percentSpoken, "percentSpoken", {"%ld percent", "%ld por ciento"}},
        {C::openMessage, "openMessage",
         {"Add PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV files. Your originals stay untouched.",
          "Agrega archivos PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 o MOV. Tus originales quedan intactos."}},
        {C::openPrompt, "openPrompt", {"Add", "Agregar"}},
        {C::savePrompt, "savePrompt", {"Save Here", "Guardar aquí"}},
        {C::installingAlert, "installingAlert",
         {"Zendry is installing an update and will relaunch. Add these files again after it opens.",
          "Zendry está instalando una actualización y se reiniciará. Vuelve a agregar estos archivos cuando abra."}},
        {C::serviceNoFiles, "serviceNoFiles", {"Zendry received no files.", "Zendry no recibió ningún archivo."}},
        {C::feedbackTitle, "feedbackTitle", {"Send feedback", "Enviar comentarios"}},
        {C::feedbackSubtitle, "feedbackSubtitle",
         {"It goes straight to the people who make Zendry.", "Llega directo a las personas que hacen Zendry."}},
        {C::feedbackBugPlaceholder, "feedbackBugPlaceholder",
         {"What happened, and what did you expect instead?", "¿Qué pasó y qué esperabas que pasara?"}},
        {C::feedbackIdeaPlaceholder, "feedbackIdeaPlaceholder",
         {"Tell us what you have in mind.", "Cuéntanos qué tienes en mente."}},
        {C::feedbackEmail, "feedbackEmail",
         {"Your email, if you'd like a reply (optional)", "Tu correo, si quieres una respuesta (opcional)"}},
        {C::feedbackInclude, "feedbackInclude", {"Include app details", "Incluir detalles de la app"}},
        {C::feedbackDetailsLastError, "feedbackDetailsLastError", {" · last error: %@", " · último error: %@"}},
        {C::feedbackDetailsNever, "feedbackDetailsNever",
         {". Never your files or their names.", ". Nunca tus archivos ni sus nombres."}},
        {C::openInMail, "openInMail",
         {joined({"Open in ", words::emailTitle.english}), joined({"Abrir en el ", words::emailTitle.spanish})}},
        {C::sending, "sending", {"Sending…", "Enviando…"}},
        {C::send, "send", {"Send", "Enviar"}},
        {C::sendHelp, "sendHelp", {"Send to the Zendry team", "Enviar al equipo de Zendry"}},
        {C::done, "done", {"Done", "Listo"}},
        {C::feedbackFailedStatus, "feedbackFailedStatus",
         {joined({"Couldn't send it right now. You can try again, or send it by ", words::email.english, "."}),
          joined({"No se pudo enviar ahora. Puedes volver a intentarlo o enviarlo por ", words::email.spanish, "."})}},
        {C::feedbackFailedNetwork, "feedbackFailedNetwork",
         {joined({"Couldn't reach Zendry's server. Check your connection, or send it by ", words::email.english, "."}),
          joined({"No se pudo conectar con el servidor de Zendry. Revisa tu conexión o envíalo por ",
               words::email.spanish, "."})}},
        {C::continueButton, "continueButton", {"Continue", "Continuar"}},
        {C::comparisonDivider, "comparisonDivider", {"Comparison divider", "Divisor de la comparación"}},
        {C::dividerHint, "dividerHint",
         {"Adjust to move the divider. The Up and Down arrow keys move it too.",
          "Ajústalo para mover el divisor. Las flechas arriba y abajo también lo mueven."}},
        {C::dividerValue, "dividerValue", {"%ld percent original", "%ld por ciento original"}},
        {C::dividerValueZoom, "dividerValueZoom", {", 100 percent zoom", ", zoom al 100 por ciento"}},
        {C::zoomTo100, "zoomTo100", {"Zoom to 100 percent", "Ampliar al 100 por ciento"}},
        {C::fit, "fit", {"Fit", "Ajustar"}},
        {C::zoom100Button, "zoom100Button", {"100 %", joined({"100", nbsp, "%"})}},
        {C::zoomHelpImage, "zoomHelpImage",
         {"Show both at 100 %, one image pixel per point",
          joined({"Mostrar ambas al 100", nbsp, "%, un píxel de la imagen por punto"})}},
        {C::fitImageHelp, "fitImageHelp", {"Fit the whole image", "Ajustar toda la imagen"}},
        {C::nothingToCompare, "nothingToCompare",
         {"Nothing to compare yet. Pick an option below.", "Todavía no hay nada que comparar. Elige una opción abajo."}},
        // The same without its pointer, for a sheet with no option below to pick.
        {C::nothingToCompareYet, "nothingToCompareYet", {"Nothing to compare yet.", "Todavía no hay nada que comparar."}},
        {C::savesAsNextTo, "savesAsNextTo", {"Saves as %@ next to the original", "Se guarda como %@ junto al original"}},
        {C::previousPage, "previousPage", {"Previous page", "Página anterior"}},
        {C::previousPageHelp, "previousPageHelp", {"Previous page (←)", "Página anterior (←)"}},
        {C::nextPage, "nextPage", {"Next page", "Página siguiente"}},
        {C::nextPageHelp, "nextPageHelp", {"Next page (→)", "Página siguiente (→)"}},
        {C::pageLabel, "pageLabel", {"Page %@", "Página %@"}},
        {C::showAgainstOriginal, "showAgainstOriginal", {"Show %@ against the original", "Mostrar %@ frente al original"}},
        {C::original, "original", {"Original", "Original"}},
        {C::inspectorSaving, "inspectorSaving", {"Saving", "Ahorro"}},
        {C::inspectorNotSmaller, "inspectorNotSmaller", {"Not smaller", "No es más liviana"}},
        {C::inspectorFormat, "inspectorFormat", {"Format", "Formato"}},
        {C::inspectorPixels, "inspectorPixels", {"Pixels", "Píxeles"}},
        {C::inspectorPages, "inspectorPages", {"Pages", "Páginas"}},
        {C::inspectorPanel, "inspectorPanel", {"Sizes and saving", "Tamaños y ahorro"}},
        {C::videoUnavailable, "videoUnavailable", {"Video unavailable", "Video no disponible"}},
        {C::loadingVideo, "loadingVideo", {"Loading video…", "Cargando video…"}},
        {C::zoomHelpVideo, "zoomHelpVideo",
         {"Show both at 100 %, one video pixel per point",
          joined({"Mostrar ambos al 100", nbsp, "%, un píxel del video por punto"})}},
        {C::fitPictureHelp, "fitPictureHelp", {"Fit the whole picture", "Ajustar todo el cuadro"}},
        {C::videoComparison, "videoComparison",
         {"Video comparison, original and share copy", "Comparación de video, original y copia para compartir"}},
        {C::playing, "playing", {", playing", ", reproduciendo"}},
        {C::paused, "paused", {", paused", ", en pausa"}},
        {C::sideBySideSpoken, "sideBySideSpoken", {"side by side, ", "lado a lado, "}},
        {C::pause, "pause", {"Pause", "Pausar"}},
        {C::play, "play", {"Play", "Reproducir"}},
        {C::nextFrame, "nextFrame", {"Next frame", "Fotograma siguiente"}},
        {C::previousFrame, "previousFrame", {"Previous frame", "Fotograma anterior"}},
        {C::previousFrameHelp, "previousFrameHelp", {"Previous frame (←)", "Fotograma anterior (←)"}},
        {C::nextFrameHelp, "nextFrameHelp", {"Next frame (→)", "Fotograma siguiente (→)"}},
        {C::pauseHelp, "pauseHelp", {"Pause on this frame (Space)", "Pausar en este fotograma (Espacio)"}},
        {C::playHelp, "playHelp", {"Play both (Space)", "Reproducir ambos (Espacio)"}},
        {C::position, "position", {"Position", "Posición"}},
        {C::viewPicker, "viewPicker", {"View", "Vista"}},
        {C::dividerMode, "dividerMode", {"Divider", "Divisor"}},
        {C::sideBySideMode, "sideBySideMode", {"Side by side", "Lado a lado"}},
        {C::comparisonLayout, "comparisonLayout", {"Comparison layout", "Disposición de la comparación"}},
        {C::soundPicker, "soundPicker", {"Sound", "Sonido"}},
        {C::soundOriginal, "soundOriginal", {"Original's sound", "Sonido del original"}},
        {C::soundCopy, "soundCopy", {"Copy's sound", "Sonido de la copia"}},
        {C::soundHelp, "soundHelp",
         {"Which file you hear; the other is muted", "Qué archivo escuchas; el otro queda en silencio"}},
        {C::soundFrom, "soundFrom", {"Sound from", "Sonido de"}},
        {C::factLine, "factLine",
         {"%1$@: original %2$@, share copy %3$@", "%1$@: original %2$@, copia para compartir %3$@"}},
        {C::factChanged, "factChanged", {", changed", ", cambió"}},
        {C::videoCouldNotRead, "videoCouldNotRead",
         {"The video comparison could not be read. Make sure the original and share copy are still available, then "
          "reopen the preview.",
          "No se pudo leer la comparación de video. Asegúrate de que el original y la copia para compartir sigan "
          "disponibles y vuelve a abrir la vista previa."}},
        {C::videoOriginalMissing, "videoOriginalMissing",
         {"The original video could not be opened. Put it back where it was, then reopen the preview. You can still "
          "save the share copy.",
          "No se pudo abrir el video original. Vuelve a ponerlo donde estaba y abre de nuevo la vista previa. "
          "Todavía puedes guardar la copia para compartir."}},
        {C::videoCopyUnplayable, "videoCopyUnplayable",
         {"The share copy could not be played. Close the preview and add the original again.",
          "No se pudo reproducir la copia para compartir. Cierra la vista previa y vuelve a agregar el original."}},
        // The About panel's credit; its one argument is the address of x264's source.
        {C::aboutX264, "aboutX264",
         {"Zendry is not licensed under the GPL. To make video copies it runs x264, a separate program licensed "
          "under the GNU General Public License, version 2 or later, which it never links. Its licence is in the "
          "app's Notices folder (Notices/x264) and its complete source is at %@",
          "Zendry no tiene licencia GPL. Para hacer copias de video ejecuta x264, un programa aparte con licencia "
          "GNU General Public License, versión 2 o posterior, que nunca enlaza. Su licencia está en la carpeta "
          "Notices de la app (Notices/x264) y su código fuente completo está en %@"}},
        {C::menuFile, "menuFile", {"File", "Archivo"}},
        {C::menuWindow, "menuWindow", {"Window", "Ventana"}},
        {C::menuHelp, "menuHelp", {"Help", "Ayuda"}},
        {C::quit, "quit", {"Quit", "Salir"}},
    };
    // The rows leave in the order written; nothing here sorts them, counts them against the enum
    // or compares a name with its case, so an edit has to keep all three in step. Some rows are
    // pieces to be set beside other text, and the commas and spaces at their edges belong to them:
    // dividerValue filled with 40 and followed by dividerValueZoom reads "40 percent original, 100
    // percent zoom". The vector copies its rows out of the braced list once, and returning the
    // local moves it or builds it in place, so the rows are not copied a second time.
    return rows;
}

}  // namespace

// Every lookup of a Chrome text comes through here. For saveAllLabel with the argument 3 in
// English, catalogue::text asks catalogue::phrase for the case, which takes the row at the case's
// number from this span, and the phrase then fills %ld to give "Save all 3 copies next to their
// originals". catalogue::allCases walks the same span, so it lists the cases in row order.
// Indexing a span does not check bounds, so the table needs a row for the highest enum value as
// well; a number past the last row is undefined behaviour.
std::span<const CatalogueEntry<Chrome>> CatalogueTraits<Chrome>::entries() {
    // The first call runs build and later calls reuse its result. The language makes this
    // initialisation safe when several threads arrive at once: one builds while the others wait.
    // If build throws, for instance when memory runs out, the table stays unbuilt and the next
    // call tries again. build must not look up a Chrome text itself, since entering this
    // initialisation again from within is undefined behaviour. It also reads the platform words,
    // so those have to be ready before the first call. Being const, the table needs no lock for
    // reading once it is built.
    static const std::vector<CatalogueEntry<Chrome>> rows = build();
    // The vector converts to a span, which is just a pointer and a length, so no row is copied.
    // catalogue::phrase returns a reference into a row after its span is gone, and that reference
    // stays good because the static vector owns the rows and is never resized. A table local to
    // the call, without static, would leave both the span and such references dangling. The static
    // vector is destroyed when the program exits, so the destructor of a static object that
    // outlives it must not ask for a text.
    return rows;
}

}  // namespace zendry
