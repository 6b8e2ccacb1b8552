/*
 * Holds the wording of the update flow in English and Spanish and hands it out as a read-only view
 * of rows. build() writes out the table; entries() runs it once, keeps the result and returns a
 * span over it. A row ties an UpdateText value to a key string and a pair of texts. Some texts are
 * finished sentences, some are templates with a %@ still to be filled, and the causes are sentence
 * endings meant for such a template. Choosing the language and filling the placeholder are left to
 * the users of the table.
 */
#include "core/text/UpdateText.hpp"

#include <vector>

namespace zendry {

namespace {

using U = UpdateText;

// The first text of a pair is English and the second Spanish; position alone tells them apart, so
// a swapped pair would still compile. A %@ stands in both texts of a row or in neither, and an
// edit has to keep that, or one language would lose the value. The four couldNot… templates end in
// ": %@" without a full stop because the cause brings its own: couldNotUnpack filled with
// causeDamaged reads "The update could not be unpacked: the archive is damaged." A capital or a
// missing stop in a cause would show in the middle or at the end of that sentence.
std::vector<CatalogueEntry<UpdateText>> build() {
    // Apostrophes are ASCII; "…" is U+2026. A cause is the end of a sentence: lower case, with its full stop.
    return {
        {U::checking, "checking", {"Checking for updates…", "Buscando actualizaciones…"}},
        {U::softwareUpdate, "softwareUpdate", {"Software Update", "Actualización de software"}},
        {U::newVersionAvailable, "newVersionAvailable",
         {"A new version of Zendry is available.", "Hay una nueva versión de Zendry."}},
        {U::readyToInstallVersion, "readyToInstallVersion",
         {"Zendry %@ is ready to install.", "Zendry %@ está lista para instalarse."}},
        {U::installUpdate, "installUpdate", {"Install Update", "Instalar la actualización"}},
        {U::remindMeLater, "remindMeLater", {"Remind Me Later", "Recordármelo más tarde"}},
        {U::readyToRelaunch, "readyToRelaunch",
         {"The update is ready to install.", "La actualización está lista para instalarse."}},
        {U::willRelaunch, "willRelaunch", {"Zendry will quit and start again.", "Zendry se cerrará y volverá a abrirse."}},
        {U::installAndRelaunch, "installAndRelaunch", {"Install and Relaunch", "Instalar y volver a abrir"}},
        {U::later, "later", {"Later", "Más tarde"}},
        {U::upToDate, "upToDate", {"You have the newest version of Zendry.", "Tienes la versión más nueva de Zendry."}},
        {U::upToDateTitle, "upToDateTitle", {"You're up to date", "Estás al día"}},
        {U::updateError, "updateError", {"Update Error", "Error de actualización"}},
        {U::rolledBackTitle, "rolledBackTitle", {"The Update Did Not Start", "La actualización no arrancó"}},
        {U::rolledBack, "rolledBack",
         {"The update could not start, so Zendry kept the previous version. That update will not be offered again; "
          "a newer one will.",
          "La actualización no pudo arrancar, así que Zendry conservó la versión anterior. Esa actualización no se "
          "volverá a ofrecer; una más nueva sí."}},
        {U::serverUnreachable, "serverUnreachable",
         {"Zendry could not reach the update server. Check the connection and try again later.",
          "Zendry no pudo comunicarse con el servidor de actualizaciones. Revisa la conexión y vuelve a intentarlo "
          "más tarde."}},
        {U::transferStalled, "transferStalled",
         {"The update server stopped sending. Try again later.",
          "El servidor de actualizaciones dejó de enviar. Vuelve a intentarlo más tarde."}},
        {U::feedTooLarge, "feedTooLarge",
         {"The list of updates was refused: it is larger than %@.",
          "Se rechazó la lista de actualizaciones: ocupa más de %@."}},
        {U::feedNotAFeed, "feedNotAFeed",
         {"The list of updates could not be read.", "No se pudo leer la lista de actualizaciones."}},
        {U::announcedTooLarge, "announcedTooLarge",
         {"The update was refused: it announces a size larger than %@.",
          "Se rechazó la actualización: anuncia un tamaño mayor que %@."}},
        {U::largerThanAnnounced, "largerThanAnnounced",
         {"The update was refused: it is larger than announced.",
          "Se rechazó la actualización: es más grande de lo anunciado."}},
        {U::couldNotDownload, "couldNotDownload",
         {"The update could not be downloaded: %@", "No se pudo descargar la actualización: %@"}},
        {U::couldNotUnpack, "couldNotUnpack",
         {"The update could not be unpacked: %@", "No se pudo desempaquetar la actualización: %@"}},
        {U::couldNotSwitchOn, "couldNotSwitchOn",
         {"The update could not be switched on: %@", "No se pudo activar la actualización: %@"}},
        {U::couldNotSwitchBack, "couldNotSwitchBack",
         {"The previous version could not be switched back on: %@",
          "No se pudo volver a activar la versión anterior: %@"}},
        {U::causeNoRoom, "causeNoRoom", {"there is no room for it on disk.", "no hay espacio para ella en el disco."}},
        {U::causeNotAllowed, "causeNotAllowed",
         {"Zendry may not write to the folder it is installed in.",
          "Zendry no tiene permiso para escribir en la carpeta donde está instalada."}},
        {U::causeFileInTheWay, "causeFileInTheWay",
         {"a file stands where its folder should be.", "hay un archivo donde debería estar su carpeta."}},
        {U::causeFolderNotMade, "causeFolderNotMade",
         {"its folder could not be made.", "no se pudo crear su carpeta."}},
        {U::causeNotWritten, "causeNotWritten",
         {"it could not be written to disk.", "no se pudo escribir en el disco."}},
        {U::causeDamaged, "causeDamaged", {"the archive is damaged.", "el archivo está dañado."}},
        {U::refusedSize, "refusedSize",
         {"The update was refused: its size is not the announced one.",
          "Se rechazó la actualización: su tamaño no es el anunciado."}},
        {U::refusedSignature, "refusedSignature",
         {"The update was refused: its signature is missing or wrong.",
          "Se rechazó la actualización: le falta la firma o la firma es incorrecta."}},
        {U::refusedOutsideMember, "refusedOutsideMember",
         {"The update was refused: it holds a file outside its folder.",
          "Se rechazó la actualización: contiene un archivo fuera de su carpeta."}},
        {U::refusedHardLink, "refusedHardLink",
         {"The update was refused: it holds a hard link.", "Se rechazó la actualización: contiene un enlace duro."}},
        {U::refusedEscapingLink, "refusedEscapingLink",
         {"The update was refused: it holds a link that leads outside its folder.",
          "Se rechazó la actualización: contiene un enlace que lleva fuera de su carpeta."}},
        {U::refusedSpecialFile, "refusedSpecialFile",
         {"The update was refused: it holds a special file.",
          "Se rechazó la actualización: contiene un archivo especial."}},
        {U::refusedUnsafePlacement, "refusedUnsafePlacement",
         {"The update was refused: one of its files could not be placed safely.",
          "Se rechazó la actualización: uno de sus archivos no se pudo colocar de forma segura."}},
        {U::refusedIncomplete, "refusedIncomplete",
         {"The update was refused: it is not a complete Zendry.",
          "Se rechazó la actualización: no es un Zendry completo."}},
        {U::refusedDoesNotStart, "refusedDoesNotStart",
         {"The update was refused: it does not start.", "Se rechazó la actualización: no arranca."}},
        {U::refusedOtherBuild, "refusedOtherBuild",
         {"The update was refused: it is not the announced build.",
          "Se rechazó la actualización: no es la compilación anunciada."}},
        {U::refusedBuildNotNumber, "refusedBuildNotNumber",
         {"The update was refused: its build number is not a number.",
          "Se rechazó la actualización: su número de compilación no es un número."}},
        {U::refusedSameBuild, "refusedSameBuild",
         {"The update was refused: it is the build already installed.",
          "Se rechazó la actualización: es la compilación que ya está instalada."}},
    };
}

}  // namespace

// The header declares this specialisation's entries() and the definition stands here without
// "template <>", as the language asks for a member of an explicit specialisation. The rows follow
// the order of the enum, and each key string repeats its enumerator's spelling, so the two lists
// can be compared side by side. That comparison is worth making after a change: the table is built
// at run time, so the compiler does not report an enumerator that has no row, or two rows for the
// same one. A new text needs its enumerator in the header and its row in build().
std::span<const CatalogueEntry<UpdateText>> CatalogueTraits<UpdateText>::entries() {
    // The vector has to be static because the returned span owns nothing: over an ordinary local
    // it would point at freed memory as soon as the function returned. It is filled on the first
    // call, which the language makes safe when several threads arrive together, and later calls
    // reuse the same rows. Building on first use also means that a caller running during the
    // start-up of another source file finds the table filled. Being const, the vector never
    // reallocates, so spans handed out earlier stay valid.
    static const std::vector<CatalogueEntry<UpdateText>> rows = build();
    return rows;
}

}  // namespace zendry
