/*
 * Checks how a qpdf JSON export is turned into a PDFSemanticGraph and how two such graphs are
 * compared. The GraphLoading tests write small exports and stream files by hand and compare the
 * resulting error message, or the loaded table, with what is expected. The RealExports tests build
 * a PDF, let qpdf export it with its stream data in separate files, load that export and ask the
 * graph for the first mismatch against another one. They also send pdfupdate documents through
 * qpdf and compare the rewritten PDF with its source, so writer, qpdf and loader are tested
 * together.
 */
#include "core/pdf/PDFSemanticGraph.hpp"
#include "core/pdf/PDFUpdate.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/crypto/Sha256.hpp"
#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testpdf::PdfFile;
using testpdf::TempFolder;

// The tests compare these messages whole, so a change of wording or punctuation in the loader has
// to be repeated here.
const std::string kStructure = "Could not verify PDF object structure.";
const std::string kMissing = "Missing PDF stream proof.";
const std::string kInvalid = "Invalid PDF stream proof.";
// The SHA-256 of zero bytes, expected for source-proof-4, which is written empty.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Puts header and table into the two-element "qpdf" array that the loader reads: header at index
// 0, object table at index 1. The default header is one that loads, so a test that cares only
// about the table can leave it out.
std::string exportText(const json& table, const json& header = {{"jsonversion", 2}, {"pdfversion", "1.4"}}) {
    return json{{"version", 2}, {"qpdf", {header, table}}}.dump();
}

// The message of the error that loading gives, or "" when it loads.
std::string loadError(const std::function<void()>& load) {
    // Only ZendryError is turned into text. Another exception type passes through and fails the
    // test, so an unexpected kind of failure cannot be taken for a refusal.
    try {
        load();
        return "";
    } catch (const ZendryError& error) {
        return error.message();
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and an empty streams directory.
class GraphLoading : public ::testing::Test {
protected:
    TempFolder folder;
    // Has to stay below folder: members are initialised in the order they are declared, and this
    // path is built from folder.
    fs::path streams = folder / "streams";

    void SetUp() override { fs::create_directory(streams); }

    // Each call writes to the same export.json, so one test can load many texts in turn. The last
    // argument is the beginning that the name of a stream file must have.
    PDFSemanticGraph load(const std::string& text) {
        return PDFSemanticGraph::load(folder.write("export.json", text), streams, "source-proof");
    }
    // Drops the loaded graph and keeps only the message, with "" standing for success.
    std::string error(const std::string& text) {
        return loadError([&] { load(text); });
    }
    // A stream entry as qpdf exports it when stream data goes to files: the dictionary, and the
    // path of the file that holds the bytes.
    json streamAt(const std::string& datafile) { return {{"stream", {{"dict", json::object()}, {"datafile", datafile}}}}; }
};

TEST_F(GraphLoading, ExportShapes) {
    // /Root names 1 0 R, yet the table has no such object. That this still loads shows that
    // loading does not follow references.
    const json table = {{"trailer", {{"value", {{"/Root", "1 0 R"}}}}}};
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // The header cases pin types as well as values: 2.0 is refused although it equals 2, because
    // JSON keeps it as a floating-point number. Text that does not parse gets its own message,
    // while wrongly shaped JSON gets kStructure.
    const Case cases[] = {
        {"a good header", exportText(table), ""},
        {"a table without a trailer", exportText(json::object()), ""},
        {"a third element", json{{"qpdf", {{{"jsonversion", 2}, {"pdfversion", "1.4"}}, table, json::object()}}}.dump(),
         kStructure},
        {"one element", json{{"qpdf", {{{"jsonversion", 2}, {"pdfversion", "1.4"}}}}}.dump(), kStructure},
        {"jsonversion 1", exportText(table, {{"jsonversion", 1}, {"pdfversion", "1.4"}}), kStructure},
        {"jsonversion as text", exportText(table, {{"jsonversion", "2"}, {"pdfversion", "1.4"}}), kStructure},
        {"jsonversion 2.0", exportText(table, {{"jsonversion", 2.0}, {"pdfversion", "1.4"}}), kStructure},
        {"no pdfversion", exportText(table, {{"jsonversion", 2}}), kStructure},
        {"a numeric pdfversion", exportText(table, {{"jsonversion", 2}, {"pdfversion", 1.4}}), kStructure},
        {"a table that is an array", json{{"qpdf", {{{"jsonversion", 2}, {"pdfversion", "1.4"}}, json::array()}}}.dump(),
         kStructure},
        {"no qpdf member", json{{"version", 2}}.dump(), kStructure},
        {"a top-level array", "[1, 2]", kStructure},
        {"not JSON", "{\"qpdf\": [", "The data couldn’t be read because it isn’t in the correct format."},
        {"nested deeper than qpdf writes", "{\"qpdf\": [{}, {\"x\": " + std::string(1100, '[') + std::string(1100, ']') + "}]}",
         kStructure},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, as the failing line is the same for all cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.text), c.error);
    }
    // An extra header member such as maxobjectid is accepted. The version comes from pdfversion,
    // and a table without streams is kept unchanged.
    const auto graph = load(exportText(table, {{"jsonversion", 2}, {"pdfversion", "1.7"}, {"maxobjectid", 9}}));
    EXPECT_EQ(graph.version, "1.7");
    EXPECT_EQ(graph.objects, table);
}

TEST_F(GraphLoading, ExportSizeIsTestedBeforeReading) {
    const std::string good = exportText({{"trailer", {{"value", json::object()}}}});
    const fs::path file = folder / "export.json";
    // Trailing spaces are legal JSON whitespace, so the text still parses while the file is
    // brought to exactly 20,000,000 bytes, the largest size accepted.
    folder.write("export.json", good + std::string(20'000'000 - good.size(), ' '));
    ASSERT_EQ(fs::file_size(file), 20'000'000u);
    EXPECT_NO_THROW(PDFSemanticGraph::load(file, streams, "p"));
    // One byte more is refused before the text is read: zero bytes would not parse.
    fs::resize_file(file, 0);
    // Shrinking to nothing first drops the good text, so the regrown file holds only zeros. Had it
    // been parsed, the message would be the one about the format, not kStructure.
    fs::resize_file(file, 20'000'001);
    EXPECT_EQ(loadError([&] { PDFSemanticGraph::load(file, streams, "p"); }), kStructure);
    EXPECT_EQ(loadError([&] { PDFSemanticGraph::load(folder / "absent.json", streams, "p"); }),
              "The file “absent.json” couldn’t be opened because there is no such file.");
}

TEST_F(GraphLoading, StreamEntries) {
    // Each file below is good or breaks one rule: wrong name, wrong directory, or not a regular
    // file. The cases can then tell these reasons apart.
    folder.write("streams/source-proof-4", "");
    folder.write("streams/source-proof-5", "abc");
    folder.write("streams/other-7", "x");
    folder.write("outside-proof", "x");
    fs::create_directories(streams / "sub");
    folder.write("streams/sub/source-proof-8", "x");
    fs::create_directory(streams / "source-proof-dir");
    // The link has a valid name and place, and its target passes when named directly, so only its
    // being a link can cause the refusal.
    fs::create_symlink(streams / "source-proof-5", streams / "source-proof-link");
    const std::string dir = streams.string();

    struct Case {
        const char* name;
        json entry;
        std::string error;
    };
    // The messages show the order of the checks. Without a text datafile the proof is missing. A
    // file that does not exist is reported as such even when its place and name are wrong too, as
    // with /nonexistent-zendry/other. Only an existing file is called invalid. Dot segments are
    // resolved before the directory is compared, so sub/../source-proof-5 counts as lying directly
    // in streams.
    const Case cases[] = {
        {"an empty data file", streamAt(dir + "/source-proof-4"), ""},
        {"dot-dot segments are removed", streamAt(dir + "/sub/../source-proof-5"), ""},
        {"a dot segment", streamAt(dir + "/./source-proof-5"), ""},
        {"dict only, as with no stream data", {{"stream", {{"dict", json::object()}}}}, kMissing},
        {"an empty stream object", {{"stream", json::object()}}, kMissing},
        {"a datafile that is not a text", {{"stream", {{"dict", json::object()}, {"datafile", 4}}}}, kMissing},
        {"in a subdirectory", streamAt(dir + "/sub/source-proof-8"), kInvalid},
        {"without the prefix", streamAt(dir + "/other-7"), kInvalid},
        {"outside the directory", streamAt((folder / "outside-proof").string()), kInvalid},
        {"a directory", streamAt(dir + "/source-proof-dir"), kInvalid},
        {"a link to a good file", streamAt(dir + "/source-proof-link"), kInvalid},
        {"a missing file", streamAt(dir + "/source-proof-9"),
         "The file “source-proof-9” couldn’t be opened because there is no such file."},
        {"a missing file elsewhere", streamAt("/nonexistent-zendry/other"),
         "The file “other” couldn’t be opened because there is no such file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(exportText({{"obj:1 0 R", c.entry}})), c.error);
    }

    // Entries that are not streams stay as they are; streams carry their digest and nothing of the file.
    const json table = {
        {"obj:1 0 R", {{"stream", {{"dict", {{"/Length", 3}}}, {"datafile", dir + "/source-proof-5"}}}, {"extra", 1}}},
        {"obj:2 0 R", {{"stream", {{"dict", json::object()}, {"datafile", dir + "/source-proof-4"}, {"other", true}}}}},
        {"obj:3 0 R", {{"stream", "text"}}},
        {"obj:4 0 R", {{"stream", {1, 2}}}},
        {"obj:5 0 R", {{"value", {{"/Type", "/Page"}}}}},
        {"obj:6 0 R", "not an entry"},
    };
    // An entry counts as a stream only if its "stream" member is an object. In 3 0 R it is a text
    // and in 4 0 R an array, so both are left alone and no datafile is asked of them.
    const auto graph = load(exportText(table));
    // The member "extra" stood beside "stream" and is dropped. The digest is that of the three
    // bytes "abc" in source-proof-5.
    EXPECT_EQ(graph.objects["obj:1 0 R"],
              json({{"stream",
                     {{"dict", {{"/Length", 3}}},
                      {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}}}));
    // Inside the stream object other members survive; only datafile is replaced, by sha256.
    EXPECT_EQ(graph.objects["obj:2 0 R"], json({{"stream", {{"dict", json::object()}, {"other", true}, {"sha256", kEmptyDigest}}}}));
    for (const char* key : {"obj:3 0 R", "obj:4 0 R", "obj:5 0 R", "obj:6 0 R"}) EXPECT_EQ(graph.objects[key], table[key]);
}

TEST_F(GraphLoading, TotalStreamData) {
    // Growing an empty file with resize_file gives it the wanted length in zeros, so the test need
    // not write hundreds of megabytes itself.
    const auto sized = [&](const std::string& name, int64_t bytes) {
        const fs::path file = folder.write("streams/" + name, "");
        fs::resize_file(file, static_cast<uintmax_t>(bytes));
        return streamAt(file.string());
    };
    // 150,000,000 + 50,000,000 is exactly 200,000,000 bytes, which still loads.
    json table = {{"obj:1 0 R", sized("source-proof-1", 150'000'000)}, {"obj:2 0 R", sized("source-proof-2", 50'000'000)}};
    EXPECT_EQ(error(exportText(table)), "");
    // One more byte makes 200,000,001. The third file is tiny, so the limit must apply to the sum
    // and not to single files.
    table["obj:3 0 R"] = sized("source-proof-3", 1);
    EXPECT_EQ(error(exportText(table)), refusals::pdfImagesTooLargeToVerify());
}

// Exports of real files written by qpdf.
class RealExports : public ::testing::Test {
protected:
    TempFolder folder;
    // Numbers the exports, so that several graphs in one test do not share an output file or a
    // stream directory.
    int runs = 0;

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test here gets as far as
        // calling a qpdf that is absent.
        if (!testpdf::qpdfProgram()) GTEST_SKIP() << "qpdf is not installed";
    }

    void qpdf(const std::vector<std::string>& arguments) {
        const auto run = testpdf::runQpdf(arguments, folder.path);
        // ASSERT leaves only this helper, not the calling test. The output of qpdf is added so
        // that the first failure shown explains later ones.
        ASSERT_EQ(run.status, 0) << run.output;
    }

    PDFSemanticGraph graphOf(const fs::path& pdf) {
        const std::string name = "run" + std::to_string(++runs);
        const fs::path streams = folder / (name + "-streams");
        fs::create_directory(streams);
        const fs::path out = folder / (name + ".json");
        // The prefix handed to qpdf must be a path inside streams whose last part is the name
        // given to load below. Otherwise the loader would refuse the files qpdf wrote.
        qpdf({"--json", "--json-key=qpdf", "--json-stream-data=file",
              "--json-stream-prefix=" + (streams / "source-proof").string(), pdf.string(), out.string()});
        return PDFSemanticGraph::load(out, streams, "source-proof");
    }

    // Catalogue, page tree, one page drawing one uncompressed image, and an info dictionary.
    fs::path onePage(const std::string& content = "q 8 0 0 4 0 0 cm /Im1 Do Q") {
        // The references are plain text, so they rely on objects being numbered in the order they
        // are added: catalogue 1, pages 2, page 3, content 4, image 5, info 6. Adding an object in
        // between shifts the later numbers and breaks the paths the tests expect.
        PdfFile f;
        const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
        f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /XObject << /Im1 5 0 R >> >> >>");
        f.add(PdfFile::stream("", content));
        // 8 by 4 pixels at one grey byte each need the 32 bytes given below.
        f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              std::string(32, '\x40')));
        f.add("<< /Title (Proof) /Producer (test) >>");
        // The length of the content goes into the name: the default text gives plain-26.pdf, the
        // one with " % changed" plain-36.pdf. Contents of equal length would share one file.
        return folder.write("plain-" + std::to_string(content.size()) + ".pdf", f.bytes(catalog, "1.4", "/Info 6 0 R"));
    }
};

TEST_F(RealExports, RewriteWithObjectStreamsProvesEqual) {
    const fs::path plain = onePage();
    const fs::path packed = folder / "packed.pdf";
    qpdf({"--object-streams=generate", "--compress-streams=y", plain.string(), packed.string()});

    const auto original = graphOf(plain);
    const auto copy = graphOf(packed);
    // These asserts make sure the two files really differ in version and trailer form; the null
    // mismatch further down then shows that neither difference counts.
    ASSERT_EQ(original.version, "1.4");
    ASSERT_EQ(copy.version, "1.5");
    ASSERT_EQ(copy.objects["trailer"]["value"]["/Type"], "/XRef");
    // The object stream and the xref stream are stream entries too, hashed like the others.
    int streams = 0;
    for (const auto& [key, entry] : copy.objects.items())
        if (entry.contains("stream")) {
            ++streams;
            EXPECT_EQ(entry["stream"]["sha256"].get<std::string>().size(), 64u);
            EXPECT_FALSE(entry["stream"].contains("datafile"));
        }
    // The page content and the image, plus the object stream and the xref stream that packing
    // added.
    EXPECT_EQ(streams, 4);
    EXPECT_EQ(original.mismatch(copy), std::nullopt);
    EXPECT_EQ(original.mismatch(original), std::nullopt);

    // A PDF comment draws nothing, so the page looks the same. The comparison is of stream bytes,
    // not of appearance.
    const auto changed = graphOf(onePage("q 8 0 0 4 0 0 cm /Im1 Do Q % changed"));
    const auto answer = original.mismatch(changed);
    ASSERT_TRUE(answer);
    // Only the path before the first colon is compared. Steps are joined by "/", and PDF keys
    // bring their own slash, hence "//Root"; an arrow marks a reference that was followed.
    EXPECT_EQ(answer->substr(0, answer->find(':')),
              "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Contents→4 0 R/stream/sha256");
}

TEST_F(RealExports, JpegReplacementThroughAnUpdateDocument) {
    const fs::path plain = onePage();
    const auto original = graphOf(plain);
    const std::string jpeg = "\xFF\xD8\xFF\xDB not really entropy coded \xFF\xD9";
    const fs::path data = folder.write("image.jpg", jpeg);
    const std::string digest = platform::Sha256::hex(
        platform::Sha256::of(std::span(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size())));

    // Starts from the exported dictionary, so that type, subtype and colour space stay the same
    // and only filter and size change, from 8 by 4 to 4 by 2.
    json dict = original.objects["obj:5 0 R"]["stream"]["dict"];
    dict["/Filter"] = "/DCTDecode";
    dict["/Width"] = 4;
    dict["/Height"] = 2;
    const auto update = pdfupdate::document({{"obj:5 0 R", pdfupdate::streamEntry(dict, data)}});
    ASSERT_TRUE(update);
    const fs::path updated = folder / "updated.pdf";
    qpdf({"--update-from-json=" + folder.write("update.json", *update).string(), plain.string(),
          updated.string()});
    const auto copy = graphOf(updated);

    // qpdf renumbers the objects as it writes them; the export gives the JPEG's own bytes, not decoded.
    EXPECT_EQ(original.mismatch(copy, {{"5 0 R", {digest, 4, 2}}}), std::nullopt);
    // A replacement is declared under the image's number in the original, 5 0 R, whatever number
    // it has in the copy.
    const std::string at = "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Resources//XObject//Im1: ";
    EXPECT_EQ(original.mismatch(copy, {{"5 0 R", {std::string(64, '0'), 4, 2}}}),
              at + "5 0 R does not carry the declared bytes");
    // The digest is right here, so the bytes pass and the height, 3 against the real 2, is what
    // fails.
    EXPECT_EQ(original.mismatch(copy, {{"5 0 R", {digest, 4, 3}}}), at + "5 0 R does not carry the declared size");
    // Leaving the sizes out does not excuse a changed size, and with no declaration at all the new
    // image is a mismatch.
    EXPECT_TRUE(original.mismatch(copy, {{"5 0 R", {digest, {}, {}}}}));
    EXPECT_TRUE(original.mismatch(copy));
}

TEST_F(RealExports, UpdateDocumentsAreCompactAndSorted) {
    // The keys are given out of order on purpose; the text expected below has them sorted, with
    // /Lang first.
    const json value = pdfupdate::valueEntry({{"/Type", "/Catalog"}, {"/Pages", "2 0 R"}, {"/Lang", "u:en"}});
    const json stream = pdfupdate::streamEntry({{"/Width", 4}, {"/Filter", "/DCTDecode"}, {"/Decode", {0, 1.5}}},
                                               "/tmp/x/image.jpg");
    EXPECT_EQ(pdfupdate::document({{"obj:1 0 R", value}, {"obj:5 0 R", stream}}),
              R"({"qpdf":[{"jsonversion":2},{"obj:1 0 R":{"value":{"/Lang":"u:en","/Pages":"2 0 R","/Type":"/Catalog"}},)"
              R"("obj:5 0 R":{"stream":{"datafile":"/tmp/x/image.jpg","dict":{"/Decode":[0,1.5],"/Filter":"/DCTDecode","/Width":4}}}}]})");
    // The byte FF cannot occur in UTF-8, so this value cannot be written as JSON. The answer is
    // then an empty optional, which callers must test before using the text.
    EXPECT_EQ(pdfupdate::document({{"obj:1 0 R", pdfupdate::valueEntry(std::string("\xFF"))}}), std::nullopt);

    // qpdf takes a value entry and changes only that object.
    const fs::path plain = onePage();
    const auto original = graphOf(plain);
    // Edits a copy of the whole exported dictionary, so the entry sent back still holds /Producer.
    json info = original.objects["obj:6 0 R"]["value"];
    info["/Title"] = "u:Changed";
    const auto update = pdfupdate::document({{"obj:6 0 R", pdfupdate::valueEntry(info)}});
    ASSERT_TRUE(update);
    const fs::path updated = folder / "updated.pdf";
    qpdf({"--update-from-json=" + folder.write("update.json", *update).string(), plain.string(),
          updated.string()});
    // The info dictionary is compared too, as the trailer names it. The message gives the
    // original's value first, then the copy's.
    EXPECT_EQ(original.mismatch(graphOf(updated)), "trailer//Info→6 0 R/value//Title: u:Proof is not u:Changed");
}

}  // namespace
}  // namespace zendry
