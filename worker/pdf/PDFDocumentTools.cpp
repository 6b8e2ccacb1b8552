/*
 * Runs qpdf on behalf of the PDF route and turns its output into an archival class, a semantic
 * graph or a rewritten file. The calls meet in the run state: the archival mark there selects the
 * object stream setting for later rewrites, so it has to be settled from the catalogue metadata
 * before any rewrite starts. Intermediate output goes to fixed names in the scratch folder and is
 * removed once it has been read. Metadata and rewrite failures become plain return values, while a
 * graph that cannot be made throws.
 */
#include "worker/pdf/PDFDocumentTools.hpp"

#include "base/ZendryError.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/pdf/PDFFeatureScan.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/text/UnicodeText.hpp"
#include "platform/pdf/PdfStreamData.hpp"
#include "worker/encoders/EncoderContext.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace zendry::pdfroute {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// In bytes. A longer packet is cut here, not refused, so classification sees only its beginning.
constexpr size_t kPacketLimit = 1'000'000;

// The first bytes of a file, at most `limit`; nothing when it cannot be read.
std::optional<std::string> readPrefix(const fs::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(limit, '\0');
    // A file shorter than `limit` sets the fail and end-of-file flags, which is expected; only the
    // bad flag counts as a read error. A 300-byte packet fills 300 bytes of the buffer, and
    // `gcount` then trims the rest.
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::optional<std::string> xmpPacket(const Compressor& compressor, const json& catalogue) {
    const std::string* metadata = pdfobjects::text(catalogue, "/Metadata");
    // Only a reference may name the object qpdf shows: any other text must not reach its command line.
    if (!metadata || !pdfobjects::isReference(*metadata)) return std::nullopt;
    // For "12 0 R" the first space is at 2 and the last at 4, so `number` is "12" and `generation`
    // is the one character from position 3, "0". qpdf is then asked for object 12,0.
    const std::string number = metadata->substr(0, metadata->find(' '));
    const std::string generation = metadata->substr(number.size() + 1, metadata->rfind(' ') - number.size() - 1);
    const fs::path packet = compressor.scratch() / "catalog-metadata.xmp";
    std::optional<std::string> text;
    try {
        const int status = toolStatus(compressor.runNamedTool(
            "qpdf",
            {"--show-object=" + number + "," + generation, "--filtered-stream-data", "--decode-level=generalized",
             compressor.sourceCopyURL().string()},
            packet));
        if (status == 0) {
            if (auto bytes = readPrefix(packet, kPacketLimit))
                text = unicodetext::toUtf8(unicodetext::toUnicode(*bytes));
        }
    } catch (const std::exception&) {
    }
    // Placed after the try so that the packet goes whether qpdf succeeded, failed or could not be
    // started.
    removeQuietly(packet);
    return text;
}

std::vector<std::string> outputIntentSubtypes(const PDFObjectTable& objects, const json& catalogue) {
    const json* intents = pdfobjects::member(catalogue, "/OutputIntents");
    // The array may sit in the catalogue itself or behind a reference. A reference is followed one
    // step to the object's "value"; a missing entry leaves null, which gives an empty list below.
    if (intents && intents->is_string()) {
        const json* entry = pdfobjects::entry(objects, intents->get_ref<const std::string&>());
        intents = entry ? pdfobjects::member(*entry, "value") : nullptr;
    }
    std::vector<std::string> subtypes;
    if (!intents || !intents->is_array()) return subtypes;
    for (const json& intent : *intents) {
        const json* dict = pdfobjects::valueDictionary(objects, intent);
        const std::string* subtype = dict ? pdfobjects::text(*dict, "/S") : nullptr;
        // An intent without a readable /S still adds an entry, so the list has as many items as
        // the array.
        subtypes.push_back(subtype ? *subtype : "");
    }
    return subtypes;
}

}  // namespace

CatalogMetadata readCatalogMetadata(const Compressor& compressor, const PDFObjectTable& objects) {
    const json* catalogue = pdffeaturescan::catalogue(objects);
    if (!catalogue) return {};
    const auto packet = xmpPacket(compressor, *catalogue);
    CatalogMetadata metadata;
    metadata.archival = pdfarchival::classify(packet, outputIntentSubtypes(objects, *catalogue));
    // Stays false for a document that is not PDF/A, where it means that the question was not
    // asked. Callers must look at `archival` before reading it as a ban.
    metadata.objectStreamsAllowed = metadata.archival == PDFArchival::pdfA && pdfarchival::allowsObjectStreams(packet);
    return metadata;
}

std::string objectStreamsArgument(const Compressor& compressor) {
    return compressor.runState->archivalPDF ? "--object-streams=preserve" : "--object-streams=generate";
}

// `name` determines the export's path and the stream files' prefix, and the clean-up deletes by
// that prefix. Two exports running at once in one scratch folder therefore need different names.
PDFSemanticGraph proofGraph(const Compressor& compressor, const fs::path& pdf, const std::string& name,
                            std::optional<Compressor::Clock::time_point> deadline) {
    // qpdf is given the prefix without the last hyphen and adds a hyphen and the object number
    // itself, as in "candidate-proof-stream-7".
    const std::string prefix = name + "-stream-";
    const fs::path exported = compressor.scratch() / (name + ".json");
    // Files are found by prefix, not from a list, so those left by a run that stopped halfway go
    // too. The error_code overloads keep a failing directory walk from throwing over the error
    // being handled.
    const auto cleanUp = [&] {
        std::error_code error;
        for (fs::directory_iterator it(compressor.scratch(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().starts_with(prefix)) removeQuietly(it->path());
        removeQuietly(exported);
    };
    // qpdf holds each stream whole while it writes it out decoded: a source whose data the graph could
    // never hash is refused before qpdf inflates any of it. The candidates are rewrites of the source
    // whose data decodes to the same or less.
    if (pdf == compressor.sourceCopyURL()) {
        bool within = false;
        try {
            within = platform::PdfStreamData::open(pdf).streamsDecodeWithin(PDFSemanticGraph::streamDataLimit);
        } catch (const ZendryError&) {
            throw ZendryError(ErrorCode::pdfFeaturesUnverified);
        }
        // Thrown outside the small try above, which would otherwise replace this sentence with the
        // general one. Nothing has been exported yet, so there is nothing to clean up.
        if (!within) throw ZendryError(refusals::pdfImagesTooLargeToVerify());
    }
    try {
        const int status = toolStatus(compressor.runNamedTool(
            "qpdf",
            {"--json", "--json-key=qpdf", "--json-stream-data=file", "--decode-level=generalized",
             "--json-stream-prefix=" + (compressor.scratch() / (name + "-stream")).string(), pdf.string()},
            exported, false, deadline));
        if (status != 0) throw ZendryError(ErrorCode::pdfFeaturesUnverified);
        // The load is handed the scratch folder and prefix to find the stream files, so it has to
        // finish before cleanUp removes them.
        PDFSemanticGraph graph = PDFSemanticGraph::load(exported, compressor.scratch(), prefix);
        cleanUp();
        return graph;
    } catch (...) {
        cleanUp();
        throw;
    }
}

int rewritePDF(const Compressor& compressor, const fs::path& input, const fs::path& output,
               std::optional<Compressor::Clock::time_point> deadline) {
    // The input and output paths are appended last, after the preset's options, as qpdf's
    // positional arguments.
    std::vector<std::string> arguments = compressor.runState->archivalPDF
                                             ? deterministicpresets::pdfQpdfArchivalArguments()
                                             : deterministicpresets::pdfQpdfArguments();
    arguments.insert(arguments.end(), {input.string(), output.string()});
    try {
        return toolStatus(compressor.runNamedTool("qpdf", arguments, std::nullopt, false, deadline));
    } catch (const std::exception&) {
        // An exception from the tool lookup or runner becomes a status, so callers have one value
        // to test.
        return -1;
    }
}

}  // namespace zendry::pdfroute
