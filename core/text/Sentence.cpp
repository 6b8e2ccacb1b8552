/*
 * Holds the wording of the Sentence cases in English and Spanish and hands it out as one read-only
 * table. The first call to entries() runs build(), which lists the rows and fills in the words
 * that name parts of the desktop from platformwords; later calls return a view of the same rows.
 * That table is the only state kept here, and it doesn't change once built. The English text does
 * two jobs: it is what an English reader sees, and it is the template from which
 * phrasebook::localize recognises a finished message. Rewording a row therefore also changes which
 * messages can be turned into Spanish.
 */
#include "core/text/Sentence.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include "core/text/PlatformWords.hpp"

namespace zendry {

namespace {

using platformwords::joined;

using S = Sentence;
namespace words = platformwords;

// A row holds the case, its name as text, then the English and Spanish wording. %@ stands for text
// and %ld for a whole number; the digit in %2$ld picks a value by position, so a translation may
// skip one: sideTooLong uses values 1, 2, 4 and 5 in Spanish, without 3. Neither joined nor split
// literals add spaces, so the pieces carry their own: "HEIC recompressed by " plus "the system".
// In both languages videoAlreadyLight equals originalKept, " · " and videoAlreadyLightNote, so it
// reads the same translated whole or by parts; reword the three together.
std::vector<CatalogueEntry<Sentence>> build() {
    // Apostrophes are ASCII, "×" is U+00D7, "·" is U+00B7; "10000" is written without a separator.
    std::vector<CatalogueEntry<Sentence>> rows = {
        {S::emptyFile, "emptyFile", {"This file is empty.", "Este archivo está vacío."}},
        {S::overSizeLimit, "overSizeLimit",
         {"This file is over 200 MB, the most Zendry handles.",
          "Este archivo pesa más de 200 MB, lo máximo que acepta Zendry."}},
        {S::folder, "folder",
         {"This is a folder. Add the files inside it instead.",
          "Esto es una carpeta. Agrega los archivos que contiene."}},
        {S::notARegularFile, "notARegularFile",
         {joined({"This isn't a regular file. Add the original file instead of ", words::link.english, "."}),
          joined({"Esto no es un archivo normal. Agrega el archivo original en lugar de ", words::link.spanish, "."})}},
        {S::sourceChanged, "sourceChanged",
         {"The source changed while it was being copied. Add it again.",
          "El archivo cambió mientras se copiaba. Vuelve a agregarlo."}},
        {S::unreadableSource, "unreadableSource",
         {joined({"Zendry isn't allowed to read this file, so it was left as it is. Check its permissions in ",
               words::fileManager.english, ", then add it again."}),
          joined({"Zendry no tiene permiso para leer este archivo, así que se dejó como está. Revisa sus permisos en ",
               words::fileManager.spanish, " y vuelve a agregarlo."})}},
        {S::diskFull, "diskFull",
         {"Your disk is full, so Zendry stopped and left this file as it is. Free up some space, then add it again.",
          "Tu disco está lleno, así que Zendry se detuvo y dejó este archivo como está. Libera espacio y vuelve a "
          "agregarlo."}},
        {S::unreadableImage, "unreadableImage",
         {"Zendry couldn't read this file as an image. It may be damaged or saved in another format.",
          "Zendry no pudo leer este archivo como imagen. Puede estar dañado o guardado en otro formato."}},
        {S::unsupportedFormat, "unsupportedFormat",
         {"Zendry doesn't compress this kind of file yet. Save it as PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV, "
          "then add it.",
          "Zendry todavía no comprime este tipo de archivo. Guárdalo como PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 o "
          "MOV y agrégalo."}},
        {S::animatedImage, "animatedImage",
         {"Animated images aren't supported yet, so this one was left as it is.",
          "Las imágenes animadas todavía no se admiten, así que esta se dejó como está."}},
        {S::unsupportedColourMode, "unsupportedColourMode",
         {"This image's color mode isn't supported yet. Export an 8-bit sRGB copy, then add it.",
          "El modo de color de esta imagen todavía no se admite. Exporta una copia sRGB de 8 bits y agrégala."}},
        {S::sixteenBitImage, "sixteenBitImage",
         {joined({"This image has more than 8 bits per color channel (16-bit, for example), which Zendry doesn't "
               "compress yet. Export an 8-bit sRGB copy from Photoshop, Affinity or ",
               words::imageEditor.english, ", then add it."}),
          joined({"Esta imagen tiene más de 8 bits por canal de color (16 bits, por ejemplo), algo que Zendry todavía "
               "no comprime. Exporta una copia sRGB de 8 bits desde Photoshop, Affinity o ",
               words::imageEditor.spanish, " y agrégala."})}},
        {S::cmykImage, "cmykImage",
         {joined({"This image is CMYK, a print color mode, which Zendry doesn't compress yet. Convert it to sRGB (8 "
               "bits) in Photoshop, Affinity or ",
               words::imageEditor.english, ", export a copy, then add it."}),
          joined({"Esta imagen está en CMYK, un modo de color para impresión, que Zendry todavía no comprime. "
               "Conviértela a sRGB (8 bits) en Photoshop, Affinity o ",
               words::imageEditor.spanish, ", exporta una copia y agrégala."})}},
        {S::hdrImage, "hdrImage",
         {joined({"This image uses HDR colors that a Zendry copy can't keep yet. Export a standard 8-bit sRGB copy "
               "from Photoshop, Affinity or ",
               words::imageEditor.english, ", then add it."}),
          joined({"Esta imagen usa colores HDR que una copia de Zendry todavía no puede conservar. Exporta una copia "
               "sRGB estándar de 8 bits desde Photoshop, Affinity o ",
               words::imageEditor.spanish, " y agrégala."})}},
        {S::multiPageTIFF, "multiPageTIFF",
         {"This TIFF has more than one page, which Zendry can't keep yet, so it was left as it is. Export the page "
          "you need as a PNG or JPEG, then add it.",
          "Este TIFF tiene más de una página, algo que Zendry todavía no puede conservar, así que se dejó como está. "
          "Exporta la página que necesitas como PNG o JPEG y agrégala."}},
        {S::tooManyPixels, "tooManyPixels",
         {"This image is %1$ld × %2$ld pixels, about %3$ld megapixels. Zendry handles %4$@ up to %5$ld. Export a "
          "smaller copy, then add it.",
          "Esta imagen tiene %1$ld × %2$ld píxeles, unos %3$ld megapíxeles. Zendry acepta imágenes %4$@ de hasta "
          "%5$ld megapíxeles. Exporta una copia más pequeña y agrégala."}},
        {S::sideTooLong, "sideTooLong",
         {"This image is %1$ld × %2$ld pixels. %3$@ %4$@ can be at most %5$ld pixels on each side, so it was left "
          "as it is.",
          "Esta imagen tiene %1$ld × %2$ld píxeles. Un archivo %4$@ puede medir como máximo %5$ld píxeles por lado, "
          "así que se dejó como está."}},
        {S::beyondMacOSSide, "beyondMacOSSide",
         {joined({"This image is %1$ld × %2$ld pixels. ", words::theSystemAtStart.english,
               " can't open an image over %3$ld pixels on a side, so it was left as it is."}),
          joined({"Esta imagen tiene %1$ld × %2$ld píxeles. ", words::theSystemAtStart.spanish,
               " no puede abrir una imagen de más de %3$ld píxeles por lado, así que se dejó como está."})}},
        {S::unknownDimensions, "unknownDimensions",
         {joined({words::theSystemAtStart.english,
               " couldn't read this image's width and height, so it was left as it is."}),
          joined({words::theSystemAtStart.spanish,
               " no pudo leer el ancho y el alto de esta imagen, así que se dejó como está."})}},
        {S::damaged, "damaged",
         {"This %@ is damaged or incomplete, so no smaller copy was made.",
          "Este archivo %@ está dañado o incompleto, así que no se hizo una copia más liviana."}},
        {S::encodeFailed, "encodeFailed",
         {"Zendry couldn't make a %@ copy of this image, so it was left as it is.",
          "Zendry no pudo hacer una copia %@ de esta imagen, así que se dejó como está."}},
        {S::profileNotConvertible, "profileNotConvertible",
         {"Zendry couldn't convert this image's color profile (%@) to sRGB. Export an sRGB copy, then add it.",
          "Zendry no pudo convertir el perfil de color de esta imagen (%@) a sRGB. Exporta una copia sRGB y "
          "agrégala."}},
        {S::pdfLockedOrDamaged, "pdfLockedOrDamaged",
         {"This PDF is password-protected or damaged, so Zendry can't open it. Remove the password or export it "
          "again, then add it.",
          "Este PDF está protegido con contraseña o dañado, así que Zendry no puede abrirlo. Quita la contraseña o "
          "vuelve a exportarlo y agrégalo."}},
        {S::pdfNoPages, "pdfNoPages",
         {"This PDF has no pages, so there is nothing to compress.",
          "Este PDF no tiene páginas, así que no hay nada que comprimir."}},
        {S::pdfTooManyPages, "pdfTooManyPages",
         {"This PDF has %ld pages. Zendry handles up to 100. Split it into parts of 100 pages or fewer, then add "
          "them.",
          "Este PDF tiene %ld páginas. Zendry acepta hasta 100. Divídelo en partes de 100 páginas o menos y "
          "agrégalas."}},
        {S::pdfPageTooLarge, "pdfPageTooLarge",
         {"A page of this PDF is over 200 inches on a side, which Zendry doesn't handle, so it was left as it is.",
          "Una página de este PDF mide más de 200 pulgadas por lado, algo que Zendry no acepta, así que se dejó "
          "como está."}},
        {S::pdfImageTooLarge, "pdfImageTooLarge",
         {"This PDF holds an image over 40 megapixels, or one Zendry can't measure, so it was left as it is.",
          "Este PDF tiene una imagen de más de 40 megapíxeles, o una que Zendry no puede medir, así que se dejó "
          "como está."}},
        {S::pdfPageTooDetailed, "pdfPageTooDetailed",
         {"Page %1$ld of this PDF holds about %2$ld megapixels of images. Zendry handles up to %3$ld a page, a "
          "letter page at 600 dpi. Scan it at 300 dpi, then add it.",
          "La página %1$ld de este PDF tiene unos %2$ld megapíxeles de imágenes. Zendry acepta hasta %3$ld por "
          "página, una página carta a 600 ppp. Escanéalo a 300 ppp y agrégalo."}},
        {S::pdfTooComplex, "pdfTooComplex",
         {"This PDF has more internal parts than Zendry can check safely, so it was left as it is.",
          "Este PDF tiene más partes internas de las que Zendry puede revisar con seguridad, así que se dejó como "
          "está."}},
        {S::pdfImagesTooLargeToVerify, "pdfImagesTooLargeToVerify",
         {"This PDF's images are too large in total for Zendry to prove its copy keeps them, so it was left as it "
          "is.",
          "Las imágenes de este PDF son demasiado grandes en total para que Zendry compruebe que su copia las "
          "conserva, así que se dejó como está."}},
        {S::pdfForm, "pdfForm",
         {"This PDF has a fillable form, which Zendry can't keep yet, so it was left as it is. A flattened copy can "
          "be compressed.",
          "Este PDF tiene un formulario rellenable, algo que Zendry todavía no puede conservar, así que se dejó "
          "como está. Se puede comprimir una copia aplanada."}},
        {S::pdfSignature, "pdfSignature",
         {"This PDF is digitally signed. Any change would break the signature, so it was left as it is.",
          "Este PDF tiene firma digital. Cualquier cambio la rompería, así que se dejó como está."}},
        {S::pdfProtection, "pdfProtection",
         {"This PDF has permission restrictions, so Zendry left it as it is. Remove them, then add it.",
          "Este PDF tiene restricciones de permisos, así que Zendry lo dejó como está. Quítalas y agrégalo."}},
        {S::pdfTags, "pdfTags",
         {"This PDF has accessibility tags, which Zendry can't keep yet, so it was left as it is. A copy without "
          "tags can be compressed.",
          "Este PDF tiene etiquetas de accesibilidad, algo que Zendry todavía no puede conservar, así que se dejó "
          "como está. Se puede comprimir una copia sin etiquetas."}},
        {S::pdfBookmarks, "pdfBookmarks",
         {"This PDF has bookmarks, which Zendry can't keep yet, so it was left as it is. A copy without bookmarks "
          "can be compressed.",
          "Este PDF tiene marcadores, algo que Zendry todavía no puede conservar, así que se dejó como está. Se "
          "puede comprimir una copia sin marcadores."}},
        {S::pdfAttachments, "pdfAttachments",
         {"This PDF has attached files, which Zendry can't keep yet, so it was left as it is. Save and remove them, "
          "then add it.",
          "Este PDF tiene archivos adjuntos, algo que Zendry todavía no puede conservar, así que se dejó como está. "
          "Guárdalos, quítalos y agrégalo."}},
        {S::pdfAutomaticActions, "pdfAutomaticActions",
         {"This PDF runs actions or scripts when it opens, which Zendry can't keep yet, so it was left as it is.",
          "Este PDF ejecuta acciones o scripts al abrirse, algo que Zendry todavía no puede conservar, así que se "
          "dejó como está."}},
        {S::pdfPrintProfile, "pdfPrintProfile",
         {"This is a print-production PDF (PDF/X, or with a print output intent), which Zendry can't keep yet, so "
          "it was left as it is.",
          "Este es un PDF para producción de impresión (PDF/X, o con una intención de salida de impresión), algo "
          "que Zendry todavía no puede conservar, así que se dejó como está."}},
        {S::pdfPageLinks, "pdfPageLinks",
         {"This PDF has links to its own pages, which Zendry can't keep yet, so it was left as it is. A copy "
          "without them can be compressed.",
          "Este PDF tiene enlaces a sus propias páginas, algo que Zendry todavía no puede conservar, así que se "
          "dejó como está. Se puede comprimir una copia sin ellos."}},
        {S::pdfMedia, "pdfMedia",
         {"This PDF has audio or video, which Zendry can't keep yet, so it was left as it is.",
          "Este PDF tiene audio o video, algo que Zendry todavía no puede conservar, así que se dejó como está."}},
        {S::pdfComments, "pdfComments",
         {"This PDF has comments or highlights, which Zendry can't keep yet, so it was left as it is. A flattened "
          "copy can be compressed.",
          "Este PDF tiene comentarios o resaltados, algo que Zendry todavía no puede conservar, así que se dejó "
          "como está. Se puede comprimir una copia aplanada."}},
        {S::pdfUnavailable, "pdfUnavailable",
         {"This copy of Zendry can't make PDF copies, so the PDF was left as it is.",
          "Esta copia de Zendry no puede hacer copias de PDF, así que el PDF se dejó como está."}},
        {S::videoOverSizeLimit, "videoOverSizeLimit",
         {"This video is over 8 GB, the most Zendry handles.",
          "Este video pesa más de 8 GB, lo máximo que acepta Zendry."}},
        {S::audioOnly, "audioOnly",
         {"This is an audio file. Zendry compresses pictures and videos, not sound, so it was left as it is.",
          "Este es un archivo de audio. Zendry comprime imágenes y videos, no sonido, así que se dejó como está."}},
        {S::videoNoPicture, "videoNoPicture",
         {"Zendry can't find a picture in this file, or can't open it (it may be protected or damaged), so it was "
          "left as it is.",
          "Zendry no encuentra una imagen en este archivo, o no puede abrirlo (puede estar protegido o dañado), así "
          "que se dejó como está."}},
        {S::videoSeveralTracks, "videoSeveralTracks",
         {"This video has more than one picture track, which Zendry can't keep yet, so it was left as it is.",
          "Este video tiene más de una pista de imagen, algo que Zendry todavía no puede conservar, así que se dejó "
          "como está."}},
        {S::videoTilted, "videoTilted",
         {"This video is mirrored or turned at an angle Zendry can't keep yet, so it was left as it is. Export it "
          "upright, then add it.",
          "Este video está reflejado o girado en un ángulo que Zendry todavía no puede conservar, así que se dejó "
          "como está. Expórtalo derecho y agrégalo."}},
        {S::videoAlpha, "videoAlpha",
         {"This video has transparency, which an MP4 copy can't keep, so it was left as it is.",
          "Este video tiene transparencia, que una copia MP4 no puede conservar, así que se dejó como está."}},
        {S::videoSlowMotion, "videoSlowMotion",
         {"This is a slow-motion clip. Zendry would play it at normal speed, so it was left as it is.",
          "Este es un clip en cámara lenta. Zendry lo reproduciría a velocidad normal, así que se dejó como está."}},
        {S::videoColour, "videoColour",
         {"This video's colours (HDR10, Dolby Vision or a wide colour range) can't be converted safely yet, so it "
          "was left as it is.",
          "Los colores de este video (HDR10, Dolby Vision o una gama de color amplia) todavía no se pueden "
          "convertir con seguridad, así que se dejó como está."}},
        {S::videoTooSmall, "videoTooSmall",
         {"This video's picture is too small or too short for Zendry to make a copy, so it was left as it is.",
          "La imagen de este video es demasiado pequeña o demasiado corta para que Zendry haga una copia, así que "
          "se dejó como está."}},
        {S::videoTooLong, "videoTooLong",
         {"This video is too long for Zendry to make a copy of, so it was left as it is. Trim it, then add it "
          "again.",
          "Este video es demasiado largo para que Zendry haga una copia, así que se dejó como está. Recórtalo y "
          "vuelve a agregarlo."}},
        {S::videoOlderColour, "videoOlderColour",
         {"This video uses an older colour standard that the copy would misread, so it was left as it is.",
          "Este video usa un estándar de color antiguo que la copia interpretaría mal, así que se dejó como está."}},
        {S::videoNoSetting, "videoNoSetting",
         {"This copy of Zendry has no setting for a video like this one, so it was left as it is.",
          "Esta copia de Zendry no tiene un ajuste para un video como este, así que se dejó como está."}},
        {S::videoTimestamps, "videoTimestamps",
         {"This video's timing is broken (its frames jump in time), so it was left as it is.",
          "La sincronización de este video está dañada (sus fotogramas saltan en el tiempo), así que se dejó como "
          "está."}},
        {S::videoNoRoom, "videoNoRoom",
         {"There isn't enough free space to make a copy of this video, so it was left as it is. Free up some "
          "space, then add it again.",
          "No hay suficiente espacio libre para hacer una copia de este video, así que se dejó como está. Libera "
          "espacio y vuelve a agregarlo."}},
        {S::videoUnavailable, "videoUnavailable",
         {"This copy of Zendry can't make video copies, so the video was left as it is.",
          "Esta copia de Zendry no puede hacer copias de video, así que el video se dejó como está."}},
        {S::videoEncodeFailed, "videoEncodeFailed",
         {"Zendry couldn't make a copy of this video, so it was left as it is.",
          "Zendry no pudo hacer una copia de este video, así que se dejó como está."}},
        {S::videoStalled, "videoStalled",
         {"Making this video's copy stopped making progress, so Zendry stopped and left it as it is.",
          "La copia de este video dejó de avanzar, así que Zendry se detuvo y lo dejó como está."}},
        {S::videoTimeLimit, "videoTimeLimit",
         {"This video took more than three hours, so Zendry stopped and left it as it is.",
          "Este video tardó más de tres horas, así que Zendry se detuvo y lo dejó como está."}},
        {S::videoAlreadyLight, "videoAlreadyLight",
         {"Original kept · this video is already about as light as a share copy gets, so no smaller copy was made.",
          "Original conservado · este video ya es casi tan liviano como puede ser una copia para compartir, así que "
          "no se hizo una copia más pequeña."}},
        {S::jpegIsNotATarget, "jpegIsNotATarget",
         {"JPEG is a target only for HEIC photos. A PNG, WebP or AVIF may hold transparency a JPEG cannot, and "
          "already opens on other people's devices.",
          "JPEG es un destino solo para fotos HEIC. Un PNG, WebP o AVIF puede tener transparencia que un JPEG no "
          "puede guardar, y ya se abre en los dispositivos de otras personas."}},
        {S::transparentHEICIsNotAJPEG, "transparentHEICIsNotAJPEG",
         {"This HEIC has transparency, which a JPEG can't hold, so no JPEG copy was made.",
          "Este HEIC tiene transparencia, que un JPEG no puede guardar, así que no se hizo una copia JPEG."}},
        {S::grayscaleHEICIsNotAJPEG, "grayscaleHEICIsNotAJPEG",
         {"Grayscale HEIC files can't be made into JPEG yet, so no JPEG copy was made.",
          "Los archivos HEIC en escala de grises todavía no se pueden convertir a JPEG, así que no se hizo una "
          "copia JPEG."}},
        {S::pngIsNotATarget, "pngIsNotATarget",
         {"PNG cannot be a target yet. A PNG copy of a photograph is almost always larger than what you started "
          "with.",
          "PNG todavía no puede ser un destino. Una copia PNG de una fotografía casi siempre pesa más que el "
          "original."}},
        {S::heicIsNotATarget, "heicIsNotATarget",
         {"HEIC cannot be a target yet. Choose WebP or AVIF for a copy other people's devices can open.",
          "HEIC todavía no puede ser un destino. Elige WebP o AVIF para una copia que se abra en los dispositivos "
          "de otras personas."}},
        {S::heicHasNoReferenceDecoder, "heicHasNoReferenceDecoder",
         {"HEIC files cannot be converted by this build. Zendry scores every format with that format's own decoder "
          "and cannot find the one for HEIC.",
          "Esta versión no puede convertir archivos HEIC. Zendry evalúa cada formato con el decodificador propio de "
          "ese formato y no encuentra el de HEIC."}},
        {S::pdfHasNoImageTarget, "pdfHasNoImageTarget",
         {"A PDF cannot be converted to an image format. Zendry compresses a PDF as a PDF.",
          "Un PDF no se puede convertir a un formato de imagen. Zendry comprime un PDF como PDF."}},
        {S::noSmallerCopyTo, "noSmallerCopyTo",
         {"%@ copy came out no smaller than the original. Your file is kept as it is.",
          "La copia %@ no quedó más liviana que el original. Tu archivo se dejó como está."}},
        {S::queueFullOne, "queueFullOne",
         {"%ld file wasn't added: the list holds 50. Clear finished files, then add it again.",
          "No se agregó %ld archivo: la lista admite 50. Quita los archivos terminados y vuelve a agregarlo."}},
        {S::queueFullMany, "queueFullMany",
         {"%ld files weren't added: the list holds 50. Clear finished files, then add them again.",
          "No se agregaron %ld archivos: la lista admite 50. Quita los archivos terminados y vuelve a agregarlos."}},
        {S::memoryLimit, "memoryLimit",
         {"This file needed more than 2 GB of memory, so Zendry stopped and left it as it is.",
          "Este archivo necesitó más de 2 GB de memoria, así que Zendry se detuvo y lo dejó como está."}},
        {S::storageLimit, "storageLimit",
         {"This file needed more than 600 MB of temporary space, so Zendry stopped and left it as it is.",
          "Este archivo necesitó más de 600 MB de espacio temporal, así que Zendry se detuvo y lo dejó como está."}},
        {S::timeLimit, "timeLimit",
         {"This file took more than two minutes, so Zendry stopped and left it as it is.",
          "Este archivo tardó más de dos minutos, así que Zendry se detuvo y lo dejó como está."}},
        {S::saveDiskFull, "saveDiskFull",
         {"The disk you're saving to is full. Free up some space, or save the copy to another disk.",
          "El disco donde guardas está lleno. Libera espacio o guarda la copia en otro disco."}},
        {S::saveNotAllowed, "saveNotAllowed",
         {"Zendry isn't allowed to write in that folder. Save the copy to another folder.",
          "Zendry no tiene permiso para escribir en esa carpeta. Guarda la copia en otra carpeta."}},
        {S::saveFailed, "saveFailed",
         {"The copy couldn't be written to that folder. Save it again, or save it to another folder.",
          "No se pudo escribir la copia en esa carpeta. Vuelve a guardarla o guárdala en otra carpeta."}},
        {S::saveNamesTaken, "saveNamesTaken",
         {"That folder already holds 10000 copies with this name. Save the copy to another folder.",
          "Esa carpeta ya tiene 10000 copias con este nombre. Guarda la copia en otra carpeta."}},
        {S::transient, "transient",
         {"Something went wrong making this copy. Your original is safe. Try again, or send feedback.",
          "Algo salió mal al hacer esta copia. Tu original está a salvo. Vuelve a intentarlo o envía un comentario."}},
        {S::deterministic, "deterministic",
         {"Zendry couldn't make a copy that passed its own checks. Your original is safe. If you'd like us to look "
          "into it, send feedback.",
          "Zendry no pudo hacer una copia que pasara sus propias comprobaciones. Tu original está a salvo. Si "
          "quieres que lo revisemos, envía un comentario."}},
        {S::notMadeYet, "notMadeYet",
         {"Not made yet: no room until finished copies are saved. Click to try again.",
          "Aún no se hizo: no hay espacio hasta que se guarden las copias terminadas. Haz clic para intentarlo de "
          "nuevo."}},
        {S::animatedAndMultiImage, "animatedAndMultiImage",
         {"Animated and multi-image files are not supported yet.",
          "Los archivos animados y de varias imágenes todavía no se admiten."}},
        {S::notASupportedImage, "notASupportedImage",
         {"This file is not a supported image, or its image data could not be decoded.",
          "Este archivo no es una imagen admitida, o sus datos de imagen no se pudieron decodificar."}},
        {S::originalPreserved, "originalPreserved", {"Original preserved.", "Original intacto."}},
        {S::canceled, "canceled", {"Canceled.", "Cancelado."}},
        {S::privateFolderUnavailable, "privateFolderUnavailable",
         {"Zendry couldn't make a private work folder in %@. Your original is safe.",
          "Zendry no pudo crear una carpeta de trabajo privada en %@. Tu original está a salvo."}},
        {S::zendryQuality, "zendryQuality", {"Zendry quality", "Calidad Zendry"}},
        {S::balancedQuality, "balancedQuality", {"Balanced quality", "Calidad equilibrada"}},
        {S::originalPreservedNote, "originalPreservedNote", {"original preserved", "original intacto"}},
        {S::originalKept, "originalKept", {"Original kept", "Original conservado"}},
        {S::sharingCopy, "sharingCopy", {"Sharing copy", "Copia para compartir"}},
        {S::shareCopy, "shareCopy", {"Share copy", "Copia para compartir"}},
        {S::illustratorRemoved, "illustratorRemoved",
         {"Illustrator editing data removed", "datos de edición de Illustrator eliminados"}},
        {S::illustratorKept, "illustratorKept",
         {"Illustrator editing data kept", "datos de edición de Illustrator conservados"}},
        {S::losslessCopy, "losslessCopy", {"Lossless copy", "Copia sin pérdida"}},
        {S::noSmallerCopyAtThisQuality, "noSmallerCopyAtThisQuality",
         {"No smaller copy at this quality.", "No hay una copia más liviana con esta calidad."}},
        {S::blurFineDetail, "blurFineDetail",
         {"a smaller copy would blur fine detail", "una copia más liviana desenfocaría el detalle fino"}},
        {S::editingDataBlocksSmaller, "editingDataBlocksSmaller",
         {"no smaller copy keeps the Illustrator editing data",
          "ninguna copia más liviana conserva los datos de edición de Illustrator"}},
        {S::ranOutOfTimeSmallerCopy, "ranOutOfTimeSmallerCopy",
         {"ran out of time to check a smaller copy", "no alcanzó el tiempo para comprobar una copia más liviana"}},
        {S::ranOutOfTimeSmallerOne, "ranOutOfTimeSmallerOne",
         {"ran out of time to check a smaller one", "no alcanzó el tiempo para comprobar una más liviana"}},
        {S::jpegCheckUnfinished, "jpegCheckUnfinished",
         {"a full-frame JPEG quality check could not finish safely",
          "la comprobación de calidad de la imagen JPEG completa no pudo terminar de forma segura"}},
        {S::jpegNoSmallerMeetsLimit, "jpegNoSmallerMeetsLimit",
         {"no smaller JPEG copy met the full-frame quality limit",
          "ninguna copia JPEG más liviana cumplió el límite de calidad en la imagen completa"}},
        {S::tooSmallToCheck, "tooSmallToCheck",
         {"an image under %ld pixels on a side is too small to check",
          "una imagen de menos de %ld píxeles por lado es demasiado pequeña para comprobarla"}},
        {S::videoAlreadyLightNote, "videoAlreadyLightNote",
         {"this video is already about as light as a share copy gets, so no smaller copy was made.",
          "este video ya es casi tan liviano como puede ser una copia para compartir, así que no se hizo una copia "
          "más pequeña."}},
        {S::targetCopy, "targetCopy", {"%@ copy", "Copia %@"}},
        {S::opensEverywhere, "opensEverywhere", {"opens everywhere", "se abre en cualquier lugar"}},
        {S::notKeptHDR, "notKeptHDR",
         {"Bright HDR highlights aren't kept in the %@", "Las luces HDR brillantes no se conservan en el %@"}},
        {S::heicNotKeptHDR, "heicNotKeptHDR",
         {"a smaller copy would dim its bright HDR highlights",
          "una copia más liviana atenuaría sus luces HDR brillantes"}},
        {S::heicRecompressed, "heicRecompressed",
         {joined({"HEIC recompressed by ", words::theSystem.english}),
          joined({"HEIC recomprimido por ", words::theSystem.spanish})}},
        {S::notCheckedAgainstRule, "notCheckedAgainstRule",
         {"not checked against Zendry's quality rule", "sin comprobar con la regla de calidad de Zendry"}},
        {S::resavedByMacOS, "resavedByMacOS",
         {joined({"Re-saved by ", words::theSystem.english}), joined({"Guardada de nuevo por ", words::theSystem.spanish})}},
        {S::qualityNotChecked, "qualityNotChecked", {"quality not checked", "calidad sin comprobar"}},
        {S::wasChanged, "wasChanged", {"%1$@ (was %2$@)", "%1$@ (antes %2$@)"}},
        {S::stereoWas, "stereoWas", {"stereo (was %ld channels)", "estéreo (antes %ld canales)"}},
        {S::audioDropped, "audioDropped", {"audio dropped", "sin audio"}},
    };
    // Rows are written by hand, so a new case needs its own row here, with the name typed to
    // match. Limits such as 200 MB, 100 pages or 50 files are plain words in the texts: changing a
    // limit means changing its sentences in both languages. Take care with loose templates, as
    // "Lossless copy" also fits "%@ copy" with "Lossless" as the value, which would give "Copia
    // Lossless" instead of "Copia sin pérdida". Returning the local vector moves it or builds it
    // in place, so the rows aren't copied a second time.
    return rows;
}

}  // namespace

// Gives the rows in the order build() lists them, as a span that owns nothing: the caller must not
// free it, can't change the rows through it, and may keep it for as long as the program runs
// normally. The table is destroyed with the other static objects at exit, so a destructor that
// runs later than that must not read a span it kept. The first call pays for building all the
// strings; after that a call costs no more than a check that the table exists.
std::span<const CatalogueEntry<Sentence>> CatalogueTraits<Sentence>::entries() {
    // Being local to the function, the table is built when first asked for, so code that runs
    // during start-up can use it without depending on the order in which source files set up their
    // globals; the platform words it needs are compile-time constants and are ready by then. The
    // language lets one thread run build() while others arriving at the same moment wait for it.
    // If build() throws, for example when memory runs out, the table counts as not built and the
    // next call tries again. Being const, it can then be read from several threads without a lock.
    static const std::vector<CatalogueEntry<Sentence>> rows = build();
    // The vector converts to a span, which is just a pointer to the first row and a count, so no
    // row is copied. This works only because rows is static: with an ordinary local vector the
    // span would point at freed memory as soon as the function returned. It also relies on the
    // vector never growing after it is built, since growth could move the rows and leave spans
    // handed out earlier pointing at the old place.
    return rows;
}

}  // namespace zendry
