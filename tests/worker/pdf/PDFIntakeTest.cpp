/*
 * Runs the PDF worker on small generated documents and checks what it decides. A Doc describes one
 * document, pdf() turns it into bytes, and tables of cases pair each file with the outcome and
 * sentence expected. Two tests take the whole run and read its result; the one between them calls
 * runIntake directly, for facts it returns. In the whole runs the source is read before and after,
 * and must stay the same byte for byte.
 */
#include "core/jobs/DeterministicPresets.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/process/Process.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "tests/helpers/RunProgram.hpp"
#include "tests/worker/pdf/LadderFixture.hpp"
#include "tests/worker/pdf/PdfCompressorFixture.hpp"
#include "tests/worker/pdf/PdfWorkerRun.hpp"
#include "worker/pdf/PDFIntake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using refusals::PDFFeature;
using testpdf::PdfFile;

// Stands for an accepted document: the route then makes its copies and the result is ready or unchanged.
const std::string kAccepted = "(accepted)";

std::string feature(PDFFeature f) { return refusals::pdffeature::sentence(f); }

// A document of `pageCount` pages (the first with `firstPage` added to its dictionary), a catalogue with
// `catalogue` added, and further objects from number 4 + pageCount on.
struct Doc {
    // Raw PDF entries, pasted into the dictionary as they stand; a reference written here must
    // already carry the right object number.
    std::string catalogue;
    std::string firstPage;
    std::vector<std::string> objects;
    int pageCount = 1;
    std::string mediaBox = "[0 0 612 792]";
    // When empty, mediaBox serves for each page.
    std::string laterMediaBox;  // the pages after the first, when not the same
};

std::string pdf(const Doc& d = Doc{}) {
    PdfFile f;
    // The catalogue and the page tree take numbers 1 and 2 now and get their text at the end,
    // because /Kids cannot be written before the pages have numbers. The shared contents take 3,
    // so pages start at 4. The fixed 2 0 R and 3 0 R below rest on this order.
    const int catalog = f.add("");
    const int pages = f.add("");
    const int contents = f.add(PdfFile::stream("", "0 0 m 10 10 l S"));
    std::string kids;
    for (int i = 0; i < d.pageCount; ++i) {
        const std::string box = i > 0 && !d.laterMediaBox.empty() ? d.laterMediaBox : d.mediaBox;
        const int page = f.add("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents 3 0 R " +
                               (i == 0 ? d.firstPage : "") + " >>");
        kids += PdfFile::ref(page) + " ";
    }
    // Added after the pages, so with one page the first of these is object 5, and with two pages
    // it is object 6.
    for (const auto& object : d.objects) f.add(object);
    f.set(catalog, "<< /Type /Catalog /Pages 2 0 R " + d.catalogue + " >>");
    f.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(d.pageCount) + " >>");
    (void)contents;
    return f.bytes(catalog);
}

// Lets a case describe its document in one expression. The default mediaBox repeats the one in Doc
// because the argument overwrites that field, so the two have to be changed together.
Doc doc(std::string catalogue, std::string firstPage = "", std::vector<std::string> objects = {}, int pageCount = 1,
        std::string mediaBox = "[0 0 612 792]", std::string laterMediaBox = "") {
    Doc d;
    d.catalogue = std::move(catalogue);
    d.firstPage = std::move(firstPage);
    d.objects = std::move(objects);
    d.pageCount = pageCount;
    d.mediaBox = std::move(mediaBox);
    d.laterMediaBox = std::move(laterMediaBox);
    return d;
}
// A count of 0 is allowed: it gives an empty /Kids and a /Count of 0.
Doc pages(int count) { return doc("", "", {}, count); }
Doc box(std::string mediaBox) { return doc("", "", {}, 1, std::move(mediaBox)); }

// The stream holds a single byte whatever size is declared, so cases about pixel counts test the
// /Width and /Height entries, not the data, and cost nothing to build.
std::string imageObject(int width, int height, const std::string& extra = "") {
    return PdfFile::stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                               std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + extra,
                           "x");
}

class PDFIntakeRun : public testpdf::PdfWorkerRun {};

TEST_F(PDFIntakeRun, EachCheckWithItsSentence) {
    const std::string plain = pdf();
    // 100,000 zeros in one array, enough values in a small file to bring the sentence for a
    // document that is too complex.
    std::string manyValues = "[";
    for (int i = 0; i < 100'000; ++i) manyValues += "0 ";
    manyValues += "]";
    // The PDF/A claim is written as attributes of rdf:Description, part 2 with conformance B.
    const std::string xmpA = "<x:xmpmeta><rdf:Description pdfaid:part=\"2\" pdfaid:conformance=\"B\"/></x:xmpmeta>";
    // The two intents are told apart by /S: GTS_PDFA1 belongs to PDF/A, GTS_PDFX to print.
    const std::string intent = "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>";
    const std::string printIntent = "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (FOGRA39) >>";

    struct Case {
        const char* name;
        // Called in the loop, so a file is written only when its case is reached.
        std::function<fs::path()> file;
        // The exact sentence of the refusal, or kAccepted.
        std::string message;
    };
    // The lambdas hold the strings above by reference, so those must stay alive until the loop is
    // done. Some cases carry two reasons for refusal at once; the sentence expected there fixes
    // which of them is found first.
    const std::vector<Case> cases{
        {"a plain page", [&] { return source("plain.pdf", plain); }, kAccepted},
        {"only URI and GoTo links",
         [&] {
             // The page is object 4 and its annotations are 5 and 6, so the /GoTo link leads to
             // the page it stands on.
             return source("links.pdf",
                           pdf(doc("", "/Annots [5 0 R 6 0 R]",
                                {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (https://example.org) >> >>",
                                 "<< /Type /Annot /Subtype /Link /Rect [9 9 19 19] /A << /S /GoTo /D [4 0 R /Fit] >> >>"})));
         },
         kAccepted},
        {"a named link", [&] {
             // /Named is neither /URI nor /GoTo, and so falls under the sentence about page links.
             return source("named.pdf", pdf(doc("", "/Annots [5 0 R]",
                                             {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Named /N /NextPage >> >>"})));
         },
         feature(PDFFeature::pageLinks)},
        {"a launch link", [&] {
             // Also a link, but /Launch gets the sentence for automatic actions and not the one
             // for page links.
             return source("launch.pdf", pdf(doc("", "/Annots [5 0 R]",
                                              {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F (x) >> >>"})));
         },
         feature(PDFFeature::automaticActions)},
        {"a script when it opens", [&] {
             return source("open.pdf", pdf(doc("/OpenAction 5 0 R", "", {"<< /Type /Action /S /JavaScript /JS (1) >>"})));
         },
         feature(PDFFeature::automaticActions)},
        {"/AA sorts before /Encrypt", [&] { return source("aa.pdf", pdf(doc("/AA << >> /Encrypt 5 0 R", "", {"<< >>"}))); },
         feature(PDFFeature::automaticActions)},
        {"a signed form", [&] {
             // A /SigFlags of 3 sets both bits, 1 for signatures present and 2 for append only.
             // /Fields is empty, so the flags alone decide.
             return source("signed.pdf", pdf(doc("/AcroForm << /Fields [] /SigFlags 3 >>")));
         },
         feature(PDFFeature::signature)},
        {"signature flags through a reference", [&] {
             // Object 5 is the bare number 1, so the flag is seen only if the reference is
             // followed.
             return source("sigref.pdf", pdf(doc("/AcroForm << /Fields [] /SigFlags 5 0 R >>", "", {"1"})));
         },
         feature(PDFFeature::signature)},
        {"a form without signatures", [&] { return source("form.pdf", pdf(doc("/AcroForm << /Fields [] /SigFlags 0 >>"))); },
         kAccepted},
        {"attached files", [&] {
             // The list of names is empty: the presence of /EmbeddedFiles is enough to refuse.
             return source("attached.pdf", pdf(doc("/Names << /EmbeddedFiles << /Names [] >> >>")));
         },
         feature(PDFFeature::attachments)},
        {"a movie annotation", [&] {
             return source("movie.pdf", pdf(doc("", "/Annots [5 0 R]", {"<< /Type /Annot /Subtype /Movie /Rect [0 0 9 9] >>"})));
         },
         feature(PDFFeature::media)},
        {"a screen annotation, found page by page", [&] {
             return source("screen.pdf", pdf(doc("", "/Annots [5 0 R]", {"<< /Type /Annot /Subtype /Screen /Rect [0 0 9 9] >>"})));
         },
         feature(PDFFeature::media)},
        {"a comment and a widget are kept in place", [&] {
             // The widget, object 6, is listed both as a form field and as an annotation of the
             // page, and its /P points back to page object 4.
             return source("comment.pdf",
                           pdf(doc("/AcroForm << /Fields [6 0 R] >>", "/Annots [5 0 R 6 0 R]",
                                {"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (note) >>",
                                 "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 9 9] /P 4 0 R >>"})));
         },
         kAccepted},
        {"a print output intent", [&] {
             // No /Metadata here, so nothing claims PDF/A.
             return source("print.pdf", pdf(doc("/OutputIntents [5 0 R]", "", {printIntent})));
         },
         feature(PDFFeature::printProfile)},
        {"PDF/A with its own intent", [&] {
             return source("pdfa.pdf", pdf(doc("/Metadata 5 0 R /OutputIntents [6 0 R]", "",
                                            {PdfFile::stream("/Type /Metadata /Subtype /XML", xmpA), intent})));
         },
         kAccepted},
        {"PDF/A with a print intent", [&] {
             // The same PDF/A claim and intent as in the case before, with a print intent added as
             // object 7. One print intent in the list is enough to refuse, whatever stands beside
             // it.
             return source("pdfa-print.pdf", pdf(doc("/Metadata 5 0 R /OutputIntents [6 0 R 7 0 R]", "",
                                                  {PdfFile::stream("/Type /Metadata /Subtype /XML", xmpA), intent,
                                                   printIntent})));
         },
         feature(PDFFeature::printProfile)},
        {"a /Metadata text that is not a reference", [&] {
             // /Metadata is a text that merely begins like a reference, and object 5 is really the
             // output intent. With no metadata to claim PDF/A, even the GTS_PDFA1 intent is
             // refused as a print profile.
             return source("metadata-text.pdf", pdf(doc("/Metadata (5 0 R; rm -rf x) /OutputIntents [5 0 R]", "", {intent})));
         },
         feature(PDFFeature::printProfile)},
        {"too many values", [&] { return source("values.pdf", pdf(doc("/Big " + manyValues))); }, refusals::pdfTooComplex()},
        {"an image of 8,001 x 5,000", [&] {
             // 8,001 x 5,000 is 40,005,000 pixels, just over the 40,000,000 accepted two cases
             // below. The page holds as many, yet the sentence is the one about the image.
             return source("big-image.pdf", pdf(doc("", "/Resources << /XObject << /I 5 0 R >> >>", {imageObject(8001, 5000)})));
         },
         refusals::pdfImageTooLarge()},
        {"a page of 80 megapixels", [&] {
             // Image 5 and its soft mask, object 6, have 40,000,000 pixels each. Either would pass
             // alone, but the mask counts towards the page, which makes 80 against the 40 allowed.
             return source("detailed.pdf", pdf(doc("", "/Resources << /XObject << /I 5 0 R >> >>",
                                                {imageObject(8000, 5000, "/SMask 6 0 R"), imageObject(8000, 5000)})));
         },
         refusals::pdfPageTooDetailed(1, 80, 40)},
        {"exactly 40 megapixels", [&] {
             // 8,000 x 5,000 is 40,000,000 pixels, so the limit itself is still accepted.
             return source("forty.pdf", pdf(doc("", "/Resources << /XObject << /I 5 0 R >> >>", {imageObject(8000, 5000)})));
         },
         kAccepted},
        {"100 pages", [&] { return source("hundred.pdf", pdf(pages(100))); }, kAccepted},
        {"101 pages", [&] { return source("many.pdf", pdf(pages(101))); }, refusals::pdfTooManyPages(101)},
        {"a page 14,400 points wide", [&] { return source("wide.pdf", pdf(box("[0 0 14400 100]"))); }, kAccepted},
        {"a page 14,401 points wide", [&] { return source("wider.pdf", pdf(box("[0 0 14401 100]"))); },
         refusals::pdfPageTooLarge()},
        {"media on page 1 before a page too large", [&] {
             // Two pages take objects 4 and 5, so the annotation is object 6. Page 1 has the
             // screen annotation and page 2 is 20,000 points wide; the media sentence wins, so a
             // later page's size must not be reported before what page 1 holds.
             return source("order.pdf", pdf(doc("", "/Annots [6 0 R]",
                                             {"<< /Type /Annot /Subtype /Screen /Rect [0 0 9 9] >>"}, 2, "[0 0 612 792]",
                                             "[0 0 20000 10]")));
         },
         feature(PDFFeature::media)},
        {"no pages", [&] { return source("empty.pdf", pdf(pages(0))); }, refusals::pdfNoPages()},
        {"a truncated file qpdf repairs", [&] { return source("cut.pdf", plain.substr(0, plain.find("startxref"))); }, kAccepted},
        {"a file qpdf cannot read", [&] { return source("junk.pdf", "%PDF-1.7\n" + std::string(200, '\x01')); },
         refusals::pdfLockedOrDamaged()},
        {"a user password, 256 bits", [&] {
             // The first word after --encrypt is the user password, the second the owner password.
             // With a user password set, the document cannot be opened without one.
             return byQpdf("locked.pdf", plain, {"--encrypt", "user", "owner", "256", "--"});
         },
         refusals::pdfLockedOrDamaged()},
        {"restrictions without a user password, 256 bits", [&] {
             // An empty user password lets anyone open the file, so it can be read and is refused
             // for its restrictions instead of as locked.
             return byQpdf("aes256.pdf", plain, {"--encrypt", "", "owner", "256", "--print=none", "--"});
         },
         feature(PDFFeature::protection)},
        {"restrictions without a user password, 128 bits", [&] {
             return byQpdf("aes128.pdf", plain, {"--encrypt", "", "owner", "128", "--use-aes=y", "--print=none", "--"});
         },
         feature(PDFFeature::protection)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.file();
        // Read after the file is built and before the run, so that the comparison at the end shows
        // only what the run did.
        const std::string before = testpdf::readFile(file);
        const auto result = run(file);
        if (c.message == kAccepted) {
            EXPECT_TRUE(result.outcome == "ready" || result.outcome == "unchanged") << result.outcome << result.message;
        } else {
            EXPECT_EQ(result.outcome, "skipped");
            EXPECT_EQ(result.message, c.message);
        }
        EXPECT_EQ(testpdf::readFile(file), before);
        // Only the kept files and the private copy stay behind.
        for (const char* work : {"pdf.json", "catalog-metadata.xmp"}) EXPECT_FALSE(fs::exists(scratch / work)) << work;
    }
}

class PDFIntakeFacts : public testpdf::CompressorFixture {};

// Links that stay in place mark the document for the structural proof, which a page-drawing rewrite
// would not keep: internal ones written as a destination (no action) as much as those with a /GoTo.
TEST_F(PDFIntakeFacts, LinksKeptInPlaceMarkTheDocumentForTheStructuralProof) {
    struct Case {
        const char* name;
        std::string annotation;
        bool unsafe;
    };
    const Case cases[] = {
        {"no annotation", "", false},
        {"a URI link", "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (https://example.org) >> >>",
         false},
        {"an internal link by destination", "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [4 0 R /Fit] >>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an annotation both the object and the /Annots entry are left out; otherwise the
        // page would refer to an object 5 that does not exist.
        const std::vector<std::string> objects = c.annotation.empty() ? std::vector<std::string>{}
                                                                      : std::vector<std::string>{c.annotation};
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the intake reads the file. The intake is not handed this path and finds the copy by its
        // name in the folder, so the name matters.
        std::ofstream(folder / "source-copy.pdf", std::ios::binary | std::ios::trunc)
            << pdf(doc("", c.annotation.empty() ? "" : "/Annots [5 0 R]", objects));
        const auto intake = pdfroute::runIntake(*compressor, folder / "ZendryWorker");
        EXPECT_EQ(intake.pdfKitUnsafe, c.unsafe);
        EXPECT_EQ(intake.pageCount, 1);
    }
}

// The copies the route makes, read from outside: the result, the published file and what stays behind.
TEST_F(PDFIntakeRun, RouteOutcomes) {
    // The route's own qpdf arguments. A file already written with them leaves the route nothing to
    // gain, which is what the first case needs.
    std::vector<std::string> preset = deterministicpresets::pdfQpdfArguments();
    struct Case {
        const char* name;
        std::function<fs::path()> file;
        std::string outcome;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"already rewritten with the preset arguments", [&] { return byQpdf("preset.pdf", pdf(), preset); },
         "unchanged", "No smaller copy at this quality."},
        // A heavy JPEG: the image ladder's copy stands, and its report says so.
        {"a photograph stored as a JPEG of quality 98", [&] { return heavyJpegPDF(); },
         "ready", "Zendry quality \u00B7 original preserved"},
        // qpdf stores the unfiltered samples with Flate; the route's JPEG copy then wins on its drawn proof.
        {"a photograph stored with Flate", [&] { return byQpdf("photo.pdf", testpdf::imagePDF(320, laddertest::photo(320, 320, 3)), {}); }, "ready",
         "Zendry quality \u00B7 original preserved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.file();
        const std::string before = testpdf::readFile(file);
        // The ladder's report is an intermediate: kept here to be read.
        const bool ladder = std::string(c.name).find("JPEG") != std::string::npos;
        // Whether a case counts as a ladder case is read from its name: only the first
        // photograph's contains "JPEG", so renaming a case can change what is checked. The
        // variable has to be set before the run, and is cleared straight after it so that the next
        // case cleans up as usual.
        if (ladder) ::setenv("ZENDRY_KEEP_SCRATCH", "1", 1);
        const auto result = run(file);
        ::unsetenv("ZENDRY_KEEP_SCRATCH");
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(testpdf::readFile(file), before);
        EXPECT_EQ(result.result.at("originalBytes").get<int64_t>(), static_cast<int64_t>(before.size()));
        // Nothing is published for an unchanged document, so there is no artifact to look at and
        // the two sizes reported are equal.
        if (c.outcome == "unchanged") {
            EXPECT_FALSE(result.result.contains("artifact"));
            EXPECT_EQ(result.result.at("resultBytes"), result.result.at("originalBytes"));
            continue;
        }
        EXPECT_EQ(result.result.at("artifact"), "result.pdf");
        const fs::path published = scratch / "result.pdf";
        EXPECT_EQ(result.result.at("resultBytes").get<int64_t>(), static_cast<int64_t>(fs::file_size(published)));
        EXPECT_LT(fs::file_size(published), before.size());
        // qpdf exits with 0 only when it finds neither errors nor warnings, so a copy that merely
        // opens after a repair would not pass.
        const auto checked = testpdf::runQpdf({"--check", published.string()}, root.path);
        EXPECT_EQ(checked.status, 0) << checked.output;
        // The previews are made with the copy; everything else is removed once it is published.
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(scratch)) left.insert(entry.path().filename().string());
        for (const char* kept : {"result.pdf", "before.png", "after.png"}) EXPECT_TRUE(left.count(kept)) << kept;
        // With the scratch files kept, the intermediates are meant to be there, so only the other
        // case can check that they are gone. It has no report to read and stops here.
        if (!ladder) {
            for (const char* gone : {"pdf.json", "source-copy.pdf", "pdf-lossless.pdf", "pdf-encoded.pdf"})
                EXPECT_FALSE(left.count(gone)) << gone;
            continue;
        }
        const auto report = nlohmann::json::parse(testpdf::readFile(scratch / "pdf-image-report.json"));
        EXPECT_EQ(report.at("replaced"), 1);
        EXPECT_EQ(report.at("published"), true);
        // The size in the report, the size on disk and the size written into the second verdict
        // below must all be the same number.
        EXPECT_EQ(report.at("publishedBytes").get<int64_t>(), static_cast<int64_t>(fs::file_size(published)));
        // Its rewrite with the preset arguments, which the ladder's write-back already used, is no lighter.
        EXPECT_EQ(report.at("verdicts"), nlohmann::json({"pdf-inplace.pdf: accepted",
                                                          "pdf-inplace-optimized.pdf: not smaller than " +
                                                              std::to_string(fs::file_size(published))}));
    }
}

}  // namespace
}  // namespace zendry
