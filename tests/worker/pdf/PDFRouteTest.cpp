// The PDF route through the staged worker, each result read from outside: the outcome, the sentence, the
// published file and what stays in the scratch folder.
#include "core/jobs/DeterministicPresets.hpp"
#include "core/pdf/PDFObjectTable.hpp"
#include "tests/worker/pdf/LadderFixture.hpp"
#include "tests/worker/pdf/PdfWorkerRun.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using laddertest::ScopedEnvironment;
using nlohmann::json;
using testpdf::PdfFile;

// The tests compare these sentences whole. kSharing also works as a switch: IllustratorEditingData
// expects the "sharingCopy" key exactly when a case's message equals it, so a case for a sharing
// copy must use this constant.
const std::string kSharing = "Sharing copy \u00B7 Illustrator editing data removed \u00B7 original preserved";
const std::string kPublished = "Zendry quality \u00B7 original preserved";

// Drawing operators written out uncompressed: every rewrite makes them much smaller.
std::string plainDrawing() {
    std::string content = "BT /F1 24 Tf 72 700 Td (Zendry) Tj ET\n";
    // Each repeat is 30 bytes, so the loop adds 12,000 bytes of one repeated line, which Flate
    // reduces to almost nothing. That slack lets a purely lossless pass find a smaller copy.
    for (int i = 0; i < 400; ++i) content += "0 0 1 rg 100 100 200 200 re f\n";
    return content;
}

std::string randomBytes(size_t count) {
    // The fixed seed gives the same bytes on every run. Random bytes do not compress, so a stream
    // made here keeps its size through a lossless rewrite.
    std::mt19937 random(7);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// document() reads sharedIllustrator only when editingData is set, and part only when archival is
// set; alone they change nothing. Designated initialisers in the cases must follow this
// declaration order.
struct DocumentParts {
    bool archival = false;        // a PDF/A catalogue: XMP identification and its own output intent
    bool editingData = false;     // Illustrator's piece data with a private stream on the page
    bool sharedIllustrator = false;  // the /Illustrator dictionary also named from the catalogue
    int part = 2;                 // the PDF/A part; a PDF/A-1 file is PDF 1.4
};

// One page drawing a square and a line of text, with the parts asked for.
std::string document(const DocumentParts& parts) {
    PdfFile f;
    // The first three objects are the ones named directly below as 2 0 R and 3 0 R, so adding
    // anything ahead of them would break those references. They start empty because their text
    // depends on objects added later.
    const int catalog = f.add("");
    const int pages = f.add("");
    const int page = f.add("");
    const int contents = f.add(PdfFile::stream("", plainDrawing()));
    const int font = f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string catalogue = "/Type /Catalog /Pages 2 0 R";
    std::string pageExtra;
    if (parts.editingData) {
        // Reserved here and filled once the streams have numbers, giving the chain page,
        // /PieceInfo, /Illustrator, /Private, data stream.
        const int illustrator = f.add("");
        const int privateData = f.add("");
        const int meta = f.add(PdfFile::stream("", "%AI metadata"));
        const int data = f.add(PdfFile::stream("", randomBytes(60'000)));
        f.set(illustrator, "<< /LastModified (D:20240101120000Z) /Private " + PdfFile::ref(privateData) + " >>");
        f.set(privateData, "<< /AIMetaData " + PdfFile::ref(meta) + " /AIPDFPrivateData1 " + PdfFile::ref(data) +
                               " /ContainerVersion 11 /CreatorVersion 28 /NumBlock 1 /RoundtripVersion 24 >>");
        pageExtra = "/PieceInfo << /Illustrator " + PdfFile::ref(illustrator) + " >> /LastModified (D:20240101120000Z)";
        // A second path to the same object: cutting the private data for the page would also take
        // it from the catalogue's reader.
        if (parts.sharedIllustrator) catalogue += " /PieceInfo << /Illustrator " + PdfFile::ref(illustrator) + " >>";
    }
    if (parts.archival) {
        const std::string xmp = "<x:xmpmeta><rdf:Description pdfaid:part=\"" + std::to_string(parts.part) +
                                "\" pdfaid:conformance=\"B\"/></x:xmpmeta>";
        const int metadata = f.add(PdfFile::stream("/Type /Metadata /Subtype /XML", xmp));
        const int intent = f.add("<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>");
        catalogue += " /Metadata " + PdfFile::ref(metadata) + " /OutputIntents [" + PdfFile::ref(intent) + "]";
    }
    f.set(catalog, "<< " + catalogue + " >>");
    f.set(pages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + PdfFile::ref(contents) +
                    " /Resources << /Font << /F1 " + PdfFile::ref(font) + " >> >> " + pageExtra + " >>");
    // Object streams arrived with PDF 1.5, so a 1.4 header does not allow for them. The other
    // files start at 1.6, where packing objects needs no higher version.
    return f.bytes(catalog, parts.archival && parts.part == 1 ? "1.4" : "1.6");
}

// A photograph whose top-left third is one-pixel columns of red and blue: detail a JPEG copy blurs.
std::string stripedPhoto(int side) {
    std::string samples = laddertest::photo(side, side, 3);
    for (int y = 0; y < side / 3; ++y)
        for (int x = 0; x < side / 3; ++x) {
            // Rows are packed at three bytes a pixel without padding. With side 600, the pixel at
            // x = 1, y = 2 starts at (2 * 600 + 1) * 3 = 3603.
            const size_t at = (static_cast<size_t>(y) * side + x) * 3;
            // Odd columns become pure red and even ones pure blue. At side 600 this covers 200 by
            // 200 pixels, a ninth of the picture; the rest stays as photo() made it.
            samples[at] = x % 2 ? '\xFF' : '\0';
            samples[at + 1] = '\0';
            samples[at + 2] = x % 2 ? '\0' : '\xFF';
        }
    return samples;
}

bool holdsObjectStreams(const json& objects) {
    for (const auto& [key, entry] : objects.items()) {
        // An entry without a stream dictionary is passed over, and the default "" keeps a stream
        // that has no /Type from throwing.
        const auto* dict = pdfobjects::streamDictionary(entry);
        if (dict && dict->value("/Type", "") == "/ObjStm") return true;
    }
    return false;
}

// The search runs over the serialised table, so it finds a name at any depth, as key or as value,
// but cannot tell which object holds it.
bool mentions(const json& value, const std::string& text) { return value.dump().find(text) != std::string::npos; }

class PDFRouteRun : public testpdf::PdfWorkerRun {
protected:
    // The table cases that expect "unchanged" build their source with these arguments, so that a
    // lossless rewrite with the same settings has nothing worthwhile left to gain.
    std::vector<std::string> preset = deterministicpresets::pdfQpdfArguments();

    // The result's object table after checking it with qpdf.
    json publishedTable() {
        const fs::path published = scratch / "result.pdf";
        // qpdf exits with 3 for warnings alone, so status 0 rules those out too. Call this only
        // after a "ready" run, since no other outcome leaves a result.pdf to open.
        const auto checked = testpdf::runQpdf({"--check", published.string()}, root.path);
        EXPECT_EQ(checked.status, 0) << checked.output;
        return testpdf::objectTable(published, root.path);
    }

    // Outcome, sentence, sizes and the original's bytes, as every case checks them.
    Outcome runAndCheck(const fs::path& file, const std::string& outcome, const std::string& message,
                        const testpdf::RunOptions& options = {}) {
        // Read before the worker starts, so that the later comparison catches a write to the
        // original; its length is also the expected originalBytes.
        const std::string before = testpdf::readFile(file);
        auto result = run(file, options);
        EXPECT_EQ(result.outcome, outcome);
        EXPECT_EQ(result.message, message);
        EXPECT_EQ(testpdf::readFile(file), before);
        EXPECT_EQ(result.result.at("originalBytes").get<int64_t>(), static_cast<int64_t>(before.size()));
        if (outcome == "ready") {
            EXPECT_EQ(result.result.at("artifact"), "result.pdf");
            EXPECT_EQ(result.result.at("resultBytes").get<int64_t>(),
                      static_cast<int64_t>(fs::file_size(scratch / "result.pdf")));
        } else {
            // Any outcome but "ready" publishes nothing: the result reports the original's size as
            // its own, and neither a copy nor a preview stays behind.
            EXPECT_FALSE(result.result.contains("artifact"));
            EXPECT_EQ(result.result.at("resultBytes"), result.result.at("originalBytes"));
            for (const char* file : {"result.pdf", "before.png", "after.png"}) EXPECT_FALSE(fs::exists(scratch / file));
        }
        return result;
    }
};

TEST_F(PDFRouteRun, IllustratorEditingData) {
    struct Case {
        const char* name;
        // Called when the case runs, not when the table is built: the cases all write art.pdf, and
        // building them together would leave only the last one's bytes.
        std::function<fs::path()> file;
        // Empty leaves the preserveEditingData key out of the request altogether, which is not the
        // same request as false, though both lead to a sharing copy here.
        std::optional<bool> preserve;
        std::string outcome;
        std::string message;
        bool editingDataInResult;
    };
    const std::vector<Case> cases = {
        {"cut away for sharing", [&] { return source("art.pdf", document({.editingData = true})); }, std::nullopt, "ready",
         kSharing, false},
        {"asked to keep it: the lossless copy keeps it",
         [&] { return source("art.pdf", document({.editingData = true})); }, true, "ready",
         "Illustrator editing data kept \u00B7 original preserved", true},
        {"asked to keep it: no smaller copy",
         [&] { return byQpdf("art.pdf", document({.editingData = true}), preset); }, true, "unchanged",
         "Original kept \u00B7 no smaller copy keeps the Illustrator editing data", true},
        {"asked not to keep it", [&] { return source("art.pdf", document({.editingData = true})); }, false, "ready",
         kSharing, false},
        // Something beside the page reads the editing data: no sharing copy, the lossless one stands.
        {"named from the catalogue too",
         [&] { return source("art.pdf", document({.editingData = true, .sharedIllustrator = true})); },
         std::nullopt, "ready", kPublished, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.file();
        const auto result = runAndCheck(file, c.outcome, c.message, {.preserveEditingData = c.preserve});
        // The key is absent, not false, when the published file is no sharing copy.
        EXPECT_EQ(result.result.contains("sharingCopy"), c.message == kSharing);
        if (c.message == kSharing) {
            EXPECT_EQ(result.result.at("sharingCopy"), true);
        }
        // An unchanged run has no result.pdf, so the checks below would fail on a missing file.
        if (c.outcome != "ready") continue;
        const json table = publishedTable();
        EXPECT_EQ(mentions(table, "/AIPDFPrivateData1"), c.editingDataInResult);
        // Only the private data goes: the page keeps its piece dictionary and the /Illustrator its date.
        EXPECT_TRUE(mentions(table, "/PieceInfo"));
        EXPECT_TRUE(mentions(table, "/LastModified"));
        if (!c.editingDataInResult) {
            // The source holds 12,000 bytes of operators and 60,000 random ones. A result below
            // 10,000 needs the operators compressed and the private stream dropped from the file,
            // not merely unlinked from its dictionary.
            EXPECT_LT(fs::file_size(scratch / "result.pdf"), 10'000u);
        }
        for (const char* kept : {"before.png", "after.png"}) EXPECT_TRUE(fs::exists(scratch / kept)) << kept;
    }
}

// PDF/A-1 forbids object streams: no copy adds them or raises the version. PDF/A-2 and later allow them,
// so every copy may pack its objects, the sharing copy included.
TEST_F(PDFRouteRun, ObjectStreamsAsTheArchivalClassAllows) {
    // Objects are packed but streams stay uncompressed, so the source has object streams and is
    // still easy to shrink. Writing them makes qpdf raise the header from 1.4 to 1.5, hence the
    // 1.5 expected in that case.
    const std::vector<std::string> packed = {"--compress-streams=n", "--object-streams=generate"};
    struct Case {
        const char* name;
        std::function<fs::path()> file;
        std::string message;
        // What the published file should hold, not the source: the PDF/A-2 source has no object
        // streams and gains them, while a plain PDF/A-1 source must stay without.
        bool objectStreams;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"PDF/A-1 without object streams", [&] { return source("a.pdf", document({.archival = true, .part = 1})); },
         kPublished, false, "1.4"},
        {"PDF/A-1 with object streams kept",
         [&] { return byQpdf("a.pdf", document({.archival = true, .part = 1}), packed); }, kPublished, true, "1.5"},
        {"PDF/A-1 with editing data",
         [&] { return source("a.pdf", document({.archival = true, .editingData = true, .part = 1})); }, kSharing, false,
         "1.4"},
        {"PDF/A-2 without object streams", [&] { return source("a.pdf", document({.archival = true})); }, kPublished,
         true, "1.6"},
        {"PDF/A-3 with editing data",
         [&] { return source("a.pdf", document({.archival = true, .editingData = true, .part = 3})); }, kSharing, true,
         "1.6"},
        {"not archival", [&] { return source("plain.pdf", document({})); }, kPublished, true, "1.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runAndCheck(c.file(), "ready", c.message);
        EXPECT_EQ(holdsObjectStreams(publishedTable()), c.objectStreams);
        // "%PDF-" and a version such as 1.4 make eight bytes. This reads the header alone, not a
        // /Version entry in the catalogue.
        EXPECT_EQ(testpdf::readFile(scratch / "result.pdf").substr(0, 8), "%PDF-" + c.version);
    }
}

TEST_F(PDFRouteRun, WhyNoCheaperCopyStands) {
    const std::string alternates = " /Alternates []";  // keeps the image ladder off the image
    struct Case {
        const char* name;
        std::function<fs::path()> file;
        std::optional<std::string> detailSeconds;
        std::string outcome;
        std::string message;
    };
    // The first two cases use the same source and differ only in the budget, so the changed
    // sentence comes from the time limit alone. The 320-pixel photograph goes in as raw samples,
    // 320 * 320 * 3 = 307,200 bytes, which leaves a lossless copy room to win with no time for
    // judging.
    const std::vector<Case> cases = {
        {"the JPEG copy blurs the stripes",
         [&] { return byQpdf("striped.pdf", testpdf::imagePDF(600, stripedPhoto(600), "", alternates), preset); },
         std::nullopt, "unchanged", "Original kept \u00B7 a smaller copy would blur fine detail"},
        {"no time to judge the JPEG copy",
         [&] { return byQpdf("striped.pdf", testpdf::imagePDF(600, stripedPhoto(600), "", alternates), preset); }, "0",
         "unchanged", "Original kept \u00B7 ran out of time to check a smaller copy"},
        {"no time, but a lossless copy",
         [&] { return source("photo.pdf", testpdf::imagePDF(320, laddertest::photo(320, 320, 3), "", alternates)); },
         "0", "ready", "Lossless copy \u00B7 ran out of time to check a smaller one"},
        // Without an image no smaller copy was left unchecked.
        {"no time, no image, a lossless copy", [&] { return source("plain.pdf", document({})); }, "0", "ready",
         kPublished},
        // The blurred JPEG copy is no reason to explain a lossless copy that stands.
        {"a blurring JPEG copy and a lossless copy",
         [&] { return source("striped.pdf", testpdf::imagePDF(600, stripedPhoto(600))); }, std::nullopt, "ready",
         kPublished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnvironment> budget;
        // Set before runAndCheck, because run() hands the current environment to the worker when
        // it spawns it. Declared inside the loop, the object ends with its case.
        if (c.detailSeconds) budget.emplace("ZENDRY_DETAIL_BUDGET_SECONDS", *c.detailSeconds);
        runAndCheck(c.file(), c.outcome, c.message);
        if (c.outcome == "ready") publishedTable();
    }
}

// The progress file as it stood each time the route started qpdf, read by a qpdf stand-in in a private
// install, then as the route left it.
TEST_F(PDFRouteRun, ProgressOnTheLadderScaleOrWithout) {
    // Kept outside scratch, which run() empties and the worker uses.
    const fs::path log = root / "progress.log";
    // The script appends the progress text, or "none" while the file does not exist. Then exec
    // replaces the shell with the real qpdf and the same arguments, so the worker still gets
    // qpdf's own output and exit status.
    const std::string qpdf = "#!/bin/sh\n{ /bin/cat '" + (scratch / "progress").string() +
                             "' 2>/dev/null || echo none; } >> '" + log.string() + "'\nexec '" +
                             testpdf::qpdfProgram()->string() + "' \"$@\"\n";
    // Relative to the stage, as privateInstall compares them; a path that matches no entry would
    // leave the install complete without any error.
    const std::string noRules = "share/zendry/pdf-image-rules.json";
    const std::string noCjpegli = "libexec/zendry/cjpegli";
    struct Case {
        const char* name;
        std::string without;
        std::optional<std::string> latestStart;
        std::vector<std::string> seen;
        std::string stopped;  // the ladder report's "stopped", or "" for a ladder that ran
        std::string outcome;  // without the ladder nothing makes the JPEG lighter
    };
    // The steps show which scale was in use: 0.100 and 0.250 appear only without the rules file,
    // while the other cases go from "none" to 0.050. Each list begins with "none" because qpdf is
    // first started before any progress has been written.
    const std::vector<Case> cases = {
        {"the ladder runs", "", std::nullopt, {"none", "0.050", "0.650", "0.750"}, "", "ready"},
        {"no rules file", noRules, std::nullopt, {"none", "0.100", "0.250"},
         "no rules file, no pinned tools, or the time for the image ladder had passed", "unchanged"},
        // Planned but stopped before it ran: no ladder share, no proof step, the ladder's scale all the same.
        {"no cjpegli", noCjpegli, std::nullopt, {"none", "0.050", "0.750"},
         "no rules file, no pinned tools, or the time for the image ladder had passed", "unchanged"},
        {"the ladder may start no work", "", "0", {"none", "0.050", "0.650", "0.750"},
         "no time left to read the file's content", "unchanged"},
    };
    // One source serves all the cases, since run() empties scratch but leaves the originals folder
    // alone.
    const fs::path file = heavyJpegPDF();
    // The progress file and the report are read from scratch after the worker has ended, so this
    // setting has to span the whole loop.
    ScopedEnvironment keep("ZENDRY_KEEP_SCRATCH", "1");
    int installs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, because files left from an earlier install could supply the
        // very entry this case leaves out.
        const fs::path install = root / ("install-" + std::to_string(installs++));
        std::set<std::string> without;
        if (!c.without.empty()) without.insert(c.without);
        const fs::path worker = testpdf::privateInstall(install, without, {{"libexec/zendry/qpdf", qpdf}});
        std::optional<ScopedEnvironment> latest;
        if (c.latestStart) latest.emplace("ZENDRY_PDF_IMAGE_LATEST_START", *c.latestStart);
        // The script only appends, so an old log would put the previous case's steps ahead of this
        // one's.
        fs::remove(log);
        const auto result = run(file, {.preserveEditingData = std::nullopt, .worker = worker});
        EXPECT_EQ(result.outcome, c.outcome) << result.message;

        // Equal neighbours are folded: none, none, 0.050, 0.050, 0.650 becomes none, 0.050, 0.650.
        // The number of qpdf starts within a step is left open, while a fall back to an earlier
        // value would still show as a new entry.
        std::vector<std::string> seen;
        std::istringstream lines(testpdf::readFile(log));
        for (std::string line; std::getline(lines, line);)
            if (seen.empty() || seen.back() != line) seen.push_back(line);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(testpdf::readFile(scratch / "progress"), "0.950\n");

        const json report = json::parse(testpdf::readFile(scratch / "pdf-image-report.json"));
        if (c.stopped.empty()) {
            EXPECT_EQ(report.at("published"), true);
        } else {
            // A ladder that stopped gives its reason and leaves "published" out instead of setting
            // it to false.
            EXPECT_EQ(report.at("stopped"), c.stopped);
            EXPECT_FALSE(report.contains("published"));
        }
        // Without the rules file the reason is the whole report. The cjpegli case shares that
        // sentence, but its ladder was planned first, so its report is not held to a single entry.
        if (c.without == noRules) {
            EXPECT_EQ(report.size(), 1u);
        }
        fs::remove_all(install);
    }
}

}  // namespace
}  // namespace zendry
