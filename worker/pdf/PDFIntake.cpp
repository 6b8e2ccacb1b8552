/*
 * Examines the private copy of a PDF and either refuses it with a sentence for the user or returns
 * the facts the rest of the route works from. The checks run in stages: qpdf's JSON dump first,
 * then the features and actions found in it, then page sizes and counts as seen by two further
 * readers, and last the content walk. The first failed check throws, so their order decides which
 * sentence a document with several problems gets. Along the way the run's archival mark is set,
 * which later rewrites depend on.
 */
#include "worker/pdf/PDFIntake.hpp"

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "core/pdf/PDFActions.hpp"
#include "core/pdf/PDFContentCheck.hpp"
#include "core/pdf/PDFFeatureScan.hpp"
#include "core/pdf/PDFImageCandidates.hpp"
#include "core/pdf/PDFPagePixels.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/pdf/PdfStructure.hpp"
#include "platform/pdf/PopplerDocument.hpp"
#include "worker/pdf/PDFDocumentTools.hpp"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>

namespace zendry::pdfroute {

namespace fs = std::filesystem;
using nlohmann::json;
using refusals::PDFFeature;

namespace {

// In bytes, tested on the dump file before it is read into memory.
constexpr int64_t kDumpLimit = 20'000'000;
// Both limits are inclusive: 100 pages pass and 101 do not, and a side of exactly 14,400 passes.
constexpr int kMostPages = 100;
constexpr double kLongestSide = 14'400;

[[noreturn]] void refuse(const std::string& sentence) { throw ZendryError(sentence); }

json readDump(const Compressor& compressor) {
    const fs::path dump = compressor.scratch() / "pdf.json";
    const int status = toolStatus(compressor.runNamedTool(
        "qpdf", {"--json", "--json-stream-data=none", compressor.sourceCopyURL().string()}, dump));
    if (status != 0) refuse(refusals::pdfLockedOrDamaged());
    if (fileSize(dump) > kDumpLimit) refuse(refusals::pdfLockedOrDamaged());
    std::ifstream in(dump, std::ios::binary);
    if (!in) throw ZendryError(fileErrorSentence(dump, errno));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ZendryError(fileErrorSentence(dump, EIO));
    // Two failures are kept apart: text that is not JSON throws and becomes the decode failure,
    // while an empty result means nesting that is too deep.
    std::optional<json> parsed;
    try {
        parsed = pdfobjects::parseExport(text);
    } catch (const json::exception&) {
        throw ZendryError(std::string(workerfile::decodeFailure));
    }
    // Nested past what qpdf writes: far past the feature scan's level limit.
    if (!parsed) refuse(refusals::pdfTooComplex());
    return std::move(*parsed);
}

// A dump of another shape would leave the checks an empty document and let everything through.
void requireShape(const json& dump) {
    const json* parts = pdfobjects::member(dump, "qpdf");
    const json* pages = pdfobjects::member(dump, "pages");
    // qpdf's version 2 JSON holds a pair under "qpdf": a header, then the object map. runIntake
    // indexes the second element and "pages" without further tests, so this check has to come
    // first.
    if (!parts || !parts->is_array() || parts->size() != 2 || !(*parts)[0].is_object() || !(*parts)[1].is_object() ||
        !pages || !pages->is_array())
        refuse(refusals::pdfLockedOrDamaged());
    const json* version = pdfobjects::member((*parts)[0], "jsonversion");
    if (!version || !version->is_number_integer() || *version != 2) refuse(refusals::pdfLockedOrDamaged());
}

// An entry without an object reference is skipped, which makes the list shorter; the later
// comparison with the other readers' page counts then refuses the document.
std::vector<std::string> pageObjects(const json& dump) {
    std::vector<std::string> pages;
    for (const json& page : dump["pages"])
        if (const std::string* object = pdfobjects::text(page, "object")) pages.push_back(*object);
    return pages;
}

// Rounds to the nearest million, halves upward: 1,400,000 gives 950,000 / 500,000 = 1, and
// 1,500,000 gives 1,000,000 / 500,000 = 2. Halving first keeps the addition from overflowing for
// very large counts.
int64_t megapixels(int64_t pixels) { return (pixels / 2 + 250'000) / 500'000; }

}  // namespace

PDFIntake runIntake(const Compressor& compressor, const fs::path& workerProgram) {
    json dump = readDump(compressor);
    requireShape(dump);
    // A reference into `dump`, not a copy, so it is usable only until the map is moved into the
    // result at the end.
    const json& objects = dump["qpdf"][1];
    PDFIntake intake;

    // An encrypted file is refused as protected whatever its encryption dictionary holds (the newest
    // revision's carries a /Perms that is no signature).
    if (const json* catalogueTrailer = pdfobjects::member(objects, "trailer")) {
        const json* trailer = pdfobjects::member(*catalogueTrailer, "value");
        if (trailer && trailer->is_object() && trailer->contains("/Encrypt"))
            refuse(refusals::pdffeature::sentence(PDFFeature::protection));
    }

    pdffeaturescan::Scan scan{refusals::pdffeature::documentKeys(), objects, pdffeaturescan::groupReferences(objects),
                              pdffeaturescan::catalogue(objects)};
    // Read before the feature scan because the archival class changes what that scan looks for.
    const CatalogMetadata metadata = readCatalogMetadata(compressor, objects);
    intake.archival = metadata.archival;
    if (intake.archival == PDFArchival::pdfA) {
        // PDF/A-1 forbids object streams: no rewrite may add them (nor raise the version for them).
        compressor.runState->archivalPDF = !metadata.objectStreamsAllowed;
        scan.pdfKitUnsafe = true;
        // A PDF/A file normally declares an output intent as part of its conformance, so here the
        // key must not count as a feature. It has to be erased before scanFeatures runs.
        scan.keys.erase("/OutputIntents");
    }
    pdffeaturescan::scanFeatures(dump, 0, false, scan);

    // A page-links result gets a second look: when every action type is /URI or /GoTo the document
    // goes on, marked unsafe for PDFKit. One other type, or any other feature, refuses it.
    if (const auto actions = pdfactions::refusal(objects)) {
        if (*actions != PDFFeature::pageLinks) refuse(refusals::pdffeature::sentence(*actions));
        for (const std::string& type : pdfactions::types(objects))
            if (type != "/URI" && type != "/GoTo") refuse(refusals::pdffeature::sentence(PDFFeature::pageLinks));
        scan.pdfKitUnsafe = true;
    }
    // Comes after the scan and the actions, so a print document that also fails one of those gets
    // their sentence instead.
    if (intake.archival == PDFArchival::printProduction)
        refuse(refusals::pdffeature::sentence(PDFFeature::printProfile));

    intake.pageObjects = pageObjects(dump);
    // Worked out from the dump alone, so a page with too many pixels is refused before the
    // renderer opens the file.
    intake.perPagePixels = pdfpagepixels::perPage(objects, intake.pageObjects);
    for (size_t i = 0; i < intake.perPagePixels.size(); ++i)
        if (intake.perPagePixels[i] > pdfpagepixels::perPageCeiling)
            refuse(refusals::pdfPageTooDetailed(static_cast<int64_t>(i) + 1, megapixels(intake.perPagePixels[i]),
                                                pdfpagepixels::perPageCeiling / 1'000'000));

    const auto document = platform::PopplerDocument::open(compressor.sourceCopyURL());
    if (!document) refuse(refusals::pdfLockedOrDamaged());
    std::optional<platform::PdfStructure> structure;
    try {
        structure = platform::PdfStructure::open(compressor.sourceCopyURL());
    } catch (const ZendryError&) {
        refuse(refusals::pdfLockedOrDamaged());
    }
    // A second look at encryption through another reader, besides the trailer test on qpdf's dump.
    if (structure->encrypted()) refuse(refusals::pdfLockedOrDamaged());
    // The pages the tree really holds, as the structural proof walks them, never its /Count taken on
    // trust; the renderer must see each of them, or no copy could be drawn and compared.
    const int pages = static_cast<int>(std::min<size_t>(intake.pageObjects.size(), INT32_MAX));
    if (pages < 1) refuse(refusals::pdfNoPages());
    if (pages > kMostPages) refuse(refusals::pdfTooManyPages(pages));
    // Three independent counts must agree: qpdf's page list, the renderer and the structure
    // reader. Later loops use one index for all of them.
    if (document->pageCount() != pages || structure->pageCount() != pages) refuse(refusals::pdfLockedOrDamaged());
    for (int i = 0; i < pages; ++i)
        if (!document->page(i)) refuse(refusals::pdfLockedOrDamaged());
    intake.pageCount = pages;

    for (int i = 0; i < pages; ++i) {
        const auto facts = structure->page(i);
        // The empty test comes first because the box tests dereference `facts`. A page without
        // facts is refused with the same sentence.
        if (!facts || facts->boxes[0].width > kLongestSide || facts->boxes[0].height > kLongestSide)
            refuse(refusals::pdfPageTooLarge());
        for (const auto& annotation : facts->annotations) {
            const PDFFeature feature = refusals::pdffeature::fromAnnotation(annotation.subtype);
            // A link with a URI passes without marking the document. Any other annotation must be
            // of a kind that is kept in place, and then sets `pdfKitUnsafe`.
            if (annotation.subtype == "Link" && annotation.uri) continue;
            if (!refusals::pdffeature::keptInPlace(feature)) refuse(refusals::pdffeature::sentence(feature));
            scan.pdfKitUnsafe = true;
        }
    }

    // Forms that draw forms past the walk's budget, or content that inflates past what it may tokenize:
    // no renderer and no tool that decodes content is handed such a document.
    if (!pdfcontentcheck::fileFits(compressor.sourceCopyURL(), objects, intake.pageObjects))
        refuse(refusals::pdfTooComplex());

    intake.rules = pdfimagerules::load(workerProgram);
    // The rules are optional, and the test on the left guards both dereferences. Without rules, or
    // with no image that fits their limits, no ladder is planned.
    intake.ladderPlanned =
        intake.rules && !pdfimagecandidates::scan(objects, intake.rules->minSide, intake.rules->maxPixels).candidates.empty();
    intake.pdfKitUnsafe = scan.pdfKitUnsafe;
    // Empties the map that `objects` refers to, so every check that reads it has to stand above
    // this line. Moving avoids copying a dump that may be many megabytes.
    intake.objects = std::move(dump["qpdf"][1]);
    return intake;
}

}  // namespace zendry::pdfroute
