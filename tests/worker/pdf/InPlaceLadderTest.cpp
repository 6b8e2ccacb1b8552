/*
 * Runs the in-place ladder over a two-page PDF with eleven images, each built to meet a different
 * fate, and checks both the report and the file it writes. build() creates the PDF and, through
 * finish(), fills the object table and page list that the ladder is constructed from, so it has to
 * come first in each test. One test follows a whole run: rows, replacements, and then the written
 * copy, read back through qpdf and compared with the source as a graph. The other calls only
 * scan() and checks how the chosen items are ordered and numbered.
 */
#include "LadderFixture.hpp"

#include "core/pdf/PDFJPEGHeader.hpp"
#include "core/pdf/PDFSemanticGraph.hpp"

namespace zendry::laddertest {
namespace {

using nlohmann::json;

class LadderRun : public LadderFixture {
protected:
    // Two pages sharing one resources dictionary, with one image for each way an image can fare.
    void build() {
        // Kept in a member so that the test can compare its size with the row's "beat". The PDF
        // stores it wrapped in ASCII85, which turns four bytes into five, so the stored size is
        // larger than the JPEG itself.
        cameraJPEG = jpeg(photo(320, 240, 3, 2), 320, 240, 3, 95, "422");
        const int photoImage = addImage(300, 200, 3, photo(300, 200, 3));
        const int camera = addImage(320, 240, 3, ascii85(cameraJPEG), "[/ASCII85Decode /DCTDecode]");
        const int gray = addImage(256, 256, 1, jpeg(photo(256, 256, 1, 3), 256, 256, 1, 95), "/DCTDecode");
        const int sharp = addImage(600, 400, 3, photo(600, 400, 3, 4));
        const int shared = addImage(200, 300, 1, photo(200, 300, 1, 5));
        const int flat = addImage(400, 400, 3, flatColours(400, 400));
        const int twice = addImage(160, 160, 3, photo(160, 160, 3, 6));
        // Already stored at quality 30, so a new encoding has nothing to gain and the row ends as
        // "not smaller".
        const int small = addImage(1200, 900, 3, jpeg(photo(1200, 900, 3, 7), 1200, 900, 3, 30), "/DCTDecode");
        // The dictionary declares 401 columns while the JPEG inside has 400; this mismatch is what
        // the row must report.
        const int liar = pdf.add(PdfFile::stream(imageDictionary(401, 360, 3, "/DCTDecode"),
                                                 jpeg(photo(400, 360, 3, 8), 400, 360, 3, 95)));
        // Holds 140 rows where 150 are declared: 42000 bytes of samples instead of 45000.
        const int shortImage = pdf.add(PdfFile::stream(imageDictionary(100, 150, 3), photo(100, 140, 3, 9)));
        const int orphan = addImage(180, 120, 3, photo(180, 120, 3, 10));
        // A form that names the Twice image but that no page draws. It is listed in the page
        // resources, so qpdf keeps it in the file. Twice is therefore drawn on page two and also
        // used where no placement is known, which keeps it out of the search.
        const int unused = pdf.add(PdfFile::stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /T " + PdfFile::ref(twice) + " >> >>",
            "/T Do"));
        const auto name = [](const char* n, int object) { return std::string(" /") + n + " " + PdfFile::ref(object); };
        const int resources = pdf.add(
            "<< /XObject <<" + name("Photo", photoImage) + name("Camera", camera) + name("Gray", gray) +
            name("Sharp", sharp) + name("Shared", shared) + name("Flat", flat) + name("Twice", twice) +
            name("Small", small) + name("Liar", liar) + name("Short", shortImage) + name("Orphan", orphan) +
            name("Unused", unused) + " >> >>");
        // An image fills the unit square, so the cm matrix gives its printed size in points and
        // with it the resolution. Photo has 300 pixels on 144 points, 300 x 72 / 144 = 150 dpi;
        // Sharp has 600 pixels on 72 points, 600 dpi. The other images come out at 100 dpi.
        const int first = pdf.add(PdfFile::stream(
            "", "q 144 0 0 96 0 0 cm /Photo Do Q q 230.4 0 0 172.8 0 100 cm /Camera Do Q "
                "q 184.32 0 0 184.32 300 0 cm /Gray Do Q q 72 0 0 48 300 300 cm /Sharp Do Q "
                "q 144 0 0 216 400 400 cm /Shared Do Q q 288 0 0 288 0 300 cm /Flat Do Q"));
        const int second = pdf.add(PdfFile::stream(
            "", "q 115.2 0 0 115.2 0 0 cm /Twice Do Q q 144 0 0 216 0 200 cm /Shared Do Q "
                "q 864 0 0 648 0 0 cm /Small Do Q q 288.72 0 0 259.2 0 0 cm /Liar Do Q q 72 0 0 108 0 0 cm /Short Do Q"));
        // Reserves the number of the page tree: the pages need it as their parent before their own
        // numbers are known, and set() fills it in afterwards.
        const int tree = pdf.add("");
        const auto page = [&](int contents) {
            return pdf.add("<< /Type /Page /Parent " + PdfFile::ref(tree) + " /MediaBox [0 0 612 792] /Contents " +
                           PdfFile::ref(contents) + " /Resources " + PdfFile::ref(resources) + " >>");
        };
        const int p1 = page(first), p2 = page(second);
        pdf.set(tree, "<< /Type /Pages /Kids [" + PdfFile::ref(p1) + " " + PdfFile::ref(p2) + "] /Count 2 >>");
        finish(pdf.add("<< /Type /Catalog /Pages " + PdfFile::ref(tree) + " >>"));
    }

    json rowOf(const json& report, int width, int height) const {
        // Rows are found by pixel size, which works only while no two images in build() share the
        // same width and height. If no row fits, the failure is recorded and an empty object
        // returned, on which a later at() throws.
        const auto reference = referenceOf(width, height);
        for (const auto& row : report.at("rows"))
            if (row.at("ref") == reference) return row;
        ADD_FAILURE() << "no row for " << width << "x" << height;
        return json::object();
    }

    PDFSemanticGraph graph(const fs::path& file, const std::string& name) const {
        // Each graph gets its own stream folder and JSON file, so that loading the copy does not
        // overwrite what was dumped for the source. The prefix "proof" has to be the same for qpdf
        // and for load().
        const auto streams = work / (name + "-streams");
        fs::create_directory(streams);
        const auto out = work / (name + ".json");
        EXPECT_EQ(testpdf::runQpdf({"--json=2", "--json-key=qpdf", "--json-stream-data=file",
                                    "--json-stream-prefix=" + (streams / "proof").string(), file.string(), out.string()},
                                   work.path)
                      .status,
                  0);
        return PDFSemanticGraph::load(out, streams, "proof");
    }

    std::string cameraJPEG;
};

TEST_F(LadderRun, ReplacesPhotographsAndExplainsEveryImage) {
    build();
    std::vector<double> progress;
    // The local variable hides the fixture's method of the same name, hence this->.
    auto ladder = this->ladder(shippedRules(), [&](double done) { progress.push_back(done); });
    const auto outcome = ladder.run();
    ASSERT_TRUE(outcome);
    const json& report = outcome->report;
    EXPECT_EQ(outcome->file, scratch / "pdf-inplace.pdf");
    EXPECT_EQ(report.at("searched"), 9);
    // Twice is the first of these and Orphan, which no content stream draws, the second: eleven
    // images less two leaves the nine searched.
    EXPECT_EQ(report.at("notSearched"), (json{{"also used where no drawing is placed", 1}, {"unplaced", 1}}));
    EXPECT_EQ(report.at("walkProblems"), json::array());
    EXPECT_EQ(report.at("contentStreams"), 3);  // both pages and the undrawn form
    EXPECT_EQ(report.at("replaced"), 5);
    EXPECT_EQ(report.at("diskStopped"), false);
    EXPECT_EQ(report.at("stoppedByTime"), false);
    EXPECT_TRUE(report.at("seconds").is_number());
    // Nine images fit in one batch, so the first call already reports the full share.
    EXPECT_EQ(progress, (std::vector<double>{1, 1}));

    const json photoRow = rowOf(report, 300, 200);
    // The quality differs with the image: this one, at 150 dpi, ends at 82, while the camera and
    // gray images, at 100 dpi, end at 80.
    EXPECT_EQ(photoRow.at("q"), 82);
    EXPECT_DOUBLE_EQ(photoRow.at("dpi").get<double>(), 150);
    EXPECT_EQ(photoRow.at("encodedWidth"), 300);
    EXPECT_FALSE(photoRow.contains("resampledToDPI"));
    EXPECT_LT(photoRow.at("bytes").get<int64_t>(), photoRow.at("stored").get<int64_t>());

    const json cameraRow = rowOf(report, 320, 240);
    EXPECT_EQ(cameraRow.at("q"), 80);
    EXPECT_EQ(cameraRow.at("beat"), cameraJPEG.size());  // unwrapped, below the ASCII85 stored size
    EXPECT_LT(cameraRow.at("beat").get<int64_t>(), cameraRow.at("stored").get<int64_t>());

    EXPECT_EQ(rowOf(report, 256, 256).at("q"), 80);
    const json sharpRow = rowOf(report, 600, 400);
    EXPECT_EQ(sharpRow.at("resampledToDPI"), 220.0);
    EXPECT_EQ(sharpRow.at("encodedWidth"), 220);   // ceil(600 x 220 / 600)
    EXPECT_EQ(sharpRow.at("encodedHeight"), 147);  // ceil(400 x 220 / 600)
    // The image is drawn once on each page, yet it has a single row that collects both drawings.
    EXPECT_EQ(rowOf(report, 200, 300).at("drawings").size(), 2u);
    EXPECT_EQ(rowOf(report, 400, 400).at("note"), "not photographic");
    EXPECT_EQ(rowOf(report, 1200, 900).at("note"), "not smaller");
    EXPECT_EQ(rowOf(report, 401, 360).at("note"), "JPEG not readable as declared");
    EXPECT_EQ(rowOf(report, 100, 150).at("note"), "samples are not the declared size");

    // Only the resampled image declares a new size.
    ASSERT_EQ(outcome->replacements.size(), 5u);
    for (const auto& [reference, replacement] : outcome->replacements) {
        EXPECT_EQ(replacement.width.has_value(), reference == referenceOf(600, 400)) << reference;
        EXPECT_EQ(replacement.sha256.size(), 64u);
    }
    EXPECT_EQ(outcome->replacements.at(referenceOf(600, 400)).width, 220);

    const auto check = testpdf::runQpdf({"--check", outcome->file.string()}, work.path);
    EXPECT_EQ(check.status, 0) << check.output;
    const auto source = graph(sourceCopy(), "source");
    const auto copy = graph(outcome->file, "copy");
    EXPECT_EQ(source.mismatch(copy, outcome->replacements), std::nullopt);
    // The plain comparison has to fail, or the match above would prove nothing about the
    // replacements it was given.
    EXPECT_FALSE(source.matches(copy));

    // The camera JPEG kept its 4:2:2 sampling; the Flate photograph was asked for 4:2:0.
    for (const auto& [width, height, sampling] : {std::tuple{320, 240, "422"}, std::tuple{300, 200, "420"}}) {
        std::optional<PDFJPEGHeader> header;
        for (const auto& [key, entry] : copy.objects.items()) {
            const auto* dict = pdfobjects::streamDictionary(entry);
            if (!dict || dict->value("/Width", 0) != width || dict->value("/Height", 0) != height) continue;
            EXPECT_EQ(dict->value("/Filter", ""), "/DCTDecode");
            // Cuts the object number out of the key: "obj:12 0 R" gives "12", the form
            // --show-object takes.
            const std::string number = key.substr(4, key.find(' ') - 4);
            // Raw stream data leaves the DCTDecode filter unapplied, so the output is the JPEG
            // file itself and its header can be parsed.
            const auto shown =
                testpdf::runQpdf({"--show-object=" + number, "--raw-stream-data", outcome->file.string()}, work.path);
            header = PDFJPEGHeader::parse(
                std::span(reinterpret_cast<const uint8_t*>(shown.output.data()), shown.output.size()));
        }
        // Also fails when no object of that size was found, since the header is then never set.
        ASSERT_TRUE(header) << width << "x" << height;
        EXPECT_EQ(header->sampling, sampling);
    }

    // Nothing of the ladder's own is left in the scratch folder.
    for (const auto& name : scratchNames())
        EXPECT_TRUE(name == "source-copy.pdf" || name == "pdf-inplace.pdf" || name == "codec.log") << name;
}

TEST_F(LadderRun, ItemsAreNumberedByTheirPlaceAmongAllCandidates) {
    build();
    auto ladder = this->ladder();
    const auto items = ladder.scan();
    ASSERT_EQ(items.size(), 9u);
    std::vector<int> numbers;
    for (size_t i = 0; i < items.size(); ++i) {
        // Items come with the largest stored size first; equal sizes are allowed.
        if (i) {
            EXPECT_GE(items[i - 1].candidate.storedBytes, items[i].candidate.storedBytes);
        }
        // The number follows the last dash of the pixel file's stem, and the source file of the
        // same item must carry it too: a stem ending in -7 goes with ladder-source-7.bin.
        const std::string stem = items[i].pixels.stem().string();
        EXPECT_EQ(items[i].source.filename(), "ladder-source-" + stem.substr(stem.rfind('-') + 1) + ".bin");
        numbers.push_back(std::stoi(stem.substr(stem.rfind('-') + 1)));
    }
    // Eleven candidates, two of them left out in the middle of the order: the numbers keep their gaps.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), 10);
    // Reading the content left nothing behind.
    EXPECT_EQ(scratchNames(), std::vector<std::string>{"source-copy.pdf"});
}

}  // namespace
}  // namespace zendry::laddertest
