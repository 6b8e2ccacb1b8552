/*
 * Checks RasterResolution::sharpest, which follows a page's drawing operators and gives the
 * highest resolution, in pixels per inch, at which an image is placed. The tests build small PDFs
 * with PdfFile, write them to a temporary folder, open them through PdfContentDocument and measure
 * page 0. Three kinds of result recur: a computed value capped by the limit, the limit itself when
 * something on the page cannot be measured, and 0 when no image is drawn. Computed values are
 * pixels × 72 / points along a side of the placed image.
 */
#include "core/imaging/RasterResolution.hpp"

#include "base/ZendryError.hpp"
#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace zendry {
namespace {

namespace fs = std::filesystem;

using testpdf::PdfFile;

// The dictionary claims the given size while the data is a single byte. Measuring depends on the
// dictionary, so a 3000 x 2000 image costs nothing to write.
std::string image(int width, int height) {
    return PdfFile::stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                               std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                           "\x7F");
}

// The extra text goes inside the form's dictionary, which is how tests give it a /Matrix or
// /Resources of its own.
std::string form(const std::string& content, const std::string& extra = "") {
    return PdfFile::stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] " + extra, content);
}

struct OnePage {
    std::string content;
    std::map<std::string, std::string> xobjects;  // resource name -> object body
    // When true, the resources are put on the /Pages node and the page has to inherit them.
    bool inheritResources = false;
};

// A one-page PDF whose page draws `content` with the given XObjects in its resources.
std::string onePagePdf(const OnePage& p) {
    PdfFile f;
    // Empty bodies reserve the object numbers first, because the catalog, page tree and page refer
    // to one another and to objects added later. set() fills them in once the numbers are known.
    const int catalog = f.add("");
    const int pages = f.add("");
    const int page = f.add("");
    std::string xobjects;
    for (const auto& [name, body] : p.xobjects) xobjects += "/" + name + " " + PdfFile::ref(f.add(body)) + " ";
    const int contents = f.add(PdfFile::stream("", p.content));
    const std::string resources = "/Resources << /XObject << " + xobjects + ">> >>";
    f.set(catalog, "<< /Type /Catalog /Pages " + PdfFile::ref(pages) + " >>");
    f.set(pages, "<< /Type /Pages /Kids [" + PdfFile::ref(page) + "] /Count 1 " +
                     (p.inheritResources ? resources : "") + " >>");
    f.set(page, "<< /Type /Page /Parent " + PdfFile::ref(pages) + " /MediaBox [0 0 720 480] " +
                    (p.inheritResources ? "" : resources) + " /Contents " + PdfFile::ref(contents) + " >>");
    return f.bytes(catalog);
}

class RasterResolutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Within one process the tests run in turn, and TearDown clears the path for the next.
        dir_ = fs::temp_directory_path() / ("zendry-resolution-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& bytes, const std::string& name = "page.pdf") {
        const fs::path file = dir_ / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anyone opens the path. Writing the same name again replaces the file,
        // so loops over cases can reuse page.pdf.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    double measure(const fs::path& file, double limit) {
        return RasterResolution::sharpest(platform::PdfContentDocument::open(file).page(0), limit);
    }
    // The default limit of 1000 lies above the 300 that most placements here give, so a result of
    // 1000 means that the page could not be measured.
    double measure(const OnePage& page, double limit = 1000) { return measure(write(onePagePdf(page)), limit); }

    fs::path dir_;
};

// Over 720 x 480 points this gives 3000 × 72 / 720 = 300 across and 2000 × 72 / 480 = 300 down, so
// both directions agree.
const std::string kImage = image(3000, 2000);

}  // namespace

TEST_F(RasterResolutionTest, ImagesOnThePage) {
    struct Case {
        const char* what;
        std::string content;
        double limit, resolution;
    };
    // With uneven scaling the sharper direction counts: 720 x 240 points give 300 across but 2000
    // × 72 / 240 = 600 down. In the rotated case the diagonal of the matrix is 0, so the side
    // lengths have to come from its other two entries. Composed matrices multiply: 2 × 360 = 720
    // points. The 72-point copy reaches 3000, which is why that case needs a higher limit.
    const Case cases[] = {
        {"placed at 720 x 480 points", "q 720 0 0 480 36 36 cm /Im1 Do Q", 1000, 300},
        {"capped by the limit", "q 720 0 0 480 36 36 cm /Im1 Do Q", 150, 150},
        {"rotated by 90 degrees", "0 720 -480 0 480 0 cm /Im1 Do", 1000, 300},
        {"scaled unevenly", "720 0 0 240 0 0 cm /Im1 Do", 1000, 600},
        {"matrices compose", "2 0 0 2 10 10 cm 360 0 0 240 0 0 cm /Im1 Do", 1000, 300},
        {"the sharpest of two", "q 720 0 0 480 0 0 cm /Im1 Do Q q 72 0 0 72 0 0 cm /Im1 Do Q", 10'000, 3000},
        {"q and Q restore", "q 0.1 0 0 0.1 0 0 cm Q 720 0 0 480 0 0 cm /Im1 Do", 1000, 300},
        {"Q without q keeps the matrix", "720 0 0 480 0 0 cm Q /Im1 Do", 1000, 300},
        {"no images", "BT /F1 12 Tf (hello) Tj ET 0 0 10 10 re f", 1000, 0},
        {"an inline image", "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI Q", 1000, 1000},
        {"a shading", "/Sh1 sh", 1000, 1000},
        {"a pattern colour", "/Pattern cs /P1 scn 0 0 1 1 re f", 1000, 1000},
        {"a stroking pattern colour", "/Pattern CS /P1 SCN", 1000, 1000},
        {"a name not in the resources", "720 0 0 480 0 0 cm /Missing Do", 1000, 1000},
        {"a cm with five operands", "720 0 480 0 0 cm /Im1 Do", 1000, 1000},
        {"a cm with a name operand", "720 0 0 /X 0 0 cm", 1000, 1000},
        {"a degenerate placement", "720 0 0 0 0 0 cm /Im1 Do", 1000, 1000},
        {"Do without a name", "720 0 0 480 0 0 cm 5 Do", 1000, 1000},
    };
    // Im1 is the one resource on offer, so the shading and pattern cases get the limit from their
    // operators and not from looking anything up. The comparison is exact, without a tolerance.
    for (const auto& c : cases)
        EXPECT_EQ(measure(OnePage{c.content, {{"Im1", kImage}}}, c.limit), c.resolution) << c.what;
}

// The width must be an integer: 3000.0 is refused although its value is whole. An XObject that
// might be an image of unknown size gives the limit, 500, and is not passed over.
TEST_F(RasterResolutionTest, ImageDictionariesThatCannotBeMeasured) {
    const std::string noWidth = PdfFile::stream("/Type /XObject /Subtype /Image /Height 20", "x");
    const std::string realWidth = PdfFile::stream("/Type /XObject /Subtype /Image /Width 3000.0 /Height 20", "x");
    const std::string noSubtype = PdfFile::stream("/Type /XObject /Width 30 /Height 20", "x");
    for (const auto& body : {noWidth, realWidth, noSubtype})
        EXPECT_EQ(measure(OnePage{"720 0 0 480 0 0 cm /Im1 Do", {{"Im1", body}}}, 500), 500);
    // An XObject that is not a stream, and a PostScript XObject, which is ignored.
    EXPECT_EQ(measure(OnePage{"/Im1 Do", {{"Im1", "<< /Subtype /Image /Width 1 /Height 1 >>"}}}, 500), 500);
    // Ignored means that it does not count as an image, hence 0 and not the limit.
    EXPECT_EQ(measure(OnePage{"/P1 Do", {{"P1", PdfFile::stream("/Type /XObject /Subtype /PS", "x")}}}, 500), 0);
}

TEST_F(RasterResolutionTest, Forms) {
    struct Case {
        const char* what;
        std::string page, form, formExtra;
        double resolution;
    };
    // The form's /Matrix applies between the matrix in force at Do and the form's own cm: 0.5 × 4
    // × 360 = 720 points, hence 300. With (x) read as 0 the matrix flattens the image to no
    // height, a degenerate placement that gives the limit. A form has to balance its own q and Q,
    // whereas a stray Q on the page itself is harmless.
    const Case cases[] = {
        {"an image inside a form", "/F1 Do", "q 720 0 0 480 0 0 cm /Im1 Do Q", "", 300},
        {"the form matrix applies", "/F1 Do", "360 0 0 240 0 0 cm /Im1 Do", "/Matrix [2 0 0 2 5 5]", 300},
        {"the page matrix applies too", "0.5 0 0 0.5 0 0 cm /F1 Do", "360 0 0 240 0 0 cm /Im1 Do",
         "/Matrix [4 0 0 4 0 0]", 300},
        {"a matrix of another length is ignored", "/F1 Do", "720 0 0 480 0 0 cm /Im1 Do", "/Matrix [2 0 0 2]", 300},
        {"a non-number entry counts as 0", "/F1 Do", "720 0 0 480 0 0 cm /Im1 Do", "/Matrix [1 0 0 (x) 0 0]", 1000},
        {"the matrix is restored after the form", "/F1 Do 720 0 0 480 0 0 cm /Im1 Do", "0.01 0 0 0.01 0 0 cm",
         "/Matrix [10 0 0 10 0 0]", 300},
        {"q without Q in a form", "/F1 Do", "q 720 0 0 480 0 0 cm /Im1 Do", "", 1000},
        {"Q without q in a form", "/F1 Do", "Q 720 0 0 480 0 0 cm /Im1 Do", "", 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(measure(OnePage{c.page, {{"Im1", kImage}, {"F1", form(c.form, c.formExtra)}}}), c.resolution)
            << c.what;
}

TEST_F(RasterResolutionTest, ResourcesOfFormsAndInheritedPageResources) {
    // The image is only in the form's own resources.
    PdfFile f;
    const int im = f.add(kImage);
    // /Own is known to the form alone and /F1 to the page alone, so 300 is reached only if names
    // are looked up in the form's resources while it is being drawn.
    const int fm = f.add(form("720 0 0 480 0 0 cm /Own Do", "/Resources << /XObject << /Own " + PdfFile::ref(im) +
                                                                ">> >>"));
    const int contents = f.add(PdfFile::stream("", "/F1 Do"));
    // The page is reserved before the tree that lists it and filled in afterwards, since it has to
    // name that tree as its parent.
    const int page = f.add("");
    const int pages = f.add("<< /Type /Pages /Kids [" + PdfFile::ref(page) + "] /Count 1 >>");
    f.set(page, "<< /Type /Page /Parent " + PdfFile::ref(pages) + " /MediaBox [0 0 720 480] /Resources << /XObject << /F1 " +
                    PdfFile::ref(fm) + " >> >> /Contents " + PdfFile::ref(contents) + " >>");
    const int catalog = f.add("<< /Type /Catalog /Pages " + PdfFile::ref(pages) + " >>");
    EXPECT_EQ(measure(write(f.bytes(catalog)), 1000), 300);

    // Resources inherited from the page tree.
    EXPECT_EQ(measure(OnePage{"720 0 0 480 0 0 cm /Im1 Do", {{"Im1", kImage}}, true}), 300);
}

TEST_F(RasterResolutionTest, FifteenNestedFormsAreMeasuredSixteenAreNot) {
    for (int levels : {15, 16}) {
        std::map<std::string, std::string> xobjects{{"Im1", kImage}};
        for (int i = 1; i <= levels; ++i) {
            // Only the innermost form draws the image; the others draw their successor. Each form
            // keeps q and Q balanced, because an unbalanced one would give 1000 whatever the
            // depth.
            const std::string next = i == levels ? "720 0 0 480 0 0 cm /Im1 Do" : "/F" + std::to_string(i + 1) + " Do";
            xobjects["F" + std::to_string(i)] = form("q " + next + " Q");
        }
        EXPECT_EQ(measure(OnePage{"/F1 Do", xobjects}), levels == 15 ? 300 : 1000) << levels;
    }
    // A form that draws itself ends at the same depth.
    EXPECT_EQ(measure(OnePage{"/F1 Do", {{"F1", form("/F1 Do")}}}), 1000);
}

TEST_F(RasterResolutionTest, FormsThatMultiplyTheWorkAreNotMeasured) {
    // Each form draws the next four times: 4^11 streams to scan, which would never end.
    std::map<std::string, std::string> xobjects{{"Im1", kImage}};
    // F1 is drawn once, F2 four times and F12 4^11 = 4,194,304 times. Twelve levels are within the
    // depth that is still measured, so the depth limit does not stop this and the total work has
    // to be bounded as well.
    for (int i = 1; i <= 12; ++i) {
        const std::string next = "/F" + std::to_string(i + 1) + " Do ";
        xobjects["F" + std::to_string(i)] =
            form(i == 12 ? "720 0 0 480 0 0 cm /Im1 Do" : next + next + next + next);
    }
    EXPECT_EQ(measure(OnePage{"/F1 Do", xobjects}), 1000);
    // A form drawn a few hundred times is still measured.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "/F1 Do ";
    // The expected 300 is 3000 × 72 / 720 and has nothing to do with the 300 repeats.
    EXPECT_EQ(measure(OnePage{many, {{"Im1", kImage}, {"F1", form("720 0 0 480 0 0 cm /Im1 Do")}}}), 300);
}

TEST_F(RasterResolutionTest, PdfsRewrittenByQpdf) {
    // Compressed content streams in object streams read the same.
    const fs::path plain = write(onePagePdf({"q 720 0 0 240 0 0 cm /Im1 Do Q", {{"Im1", kImage}}}));
    const fs::path packed = dir_ / "packed.pdf";
    // This needs the qpdf program on the search path. The quotes keep a folder name with spaces in
    // one argument. qpdf exits with 0 only without errors and warnings, so a warning stops the
    // test too.
    const std::string command = "qpdf --compress-streams=y --object-streams=generate '" + plain.string() + "' '" +
                                packed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(measure(packed, 1000), 600);

    // A content stream whose compressed data is damaged cannot be read: the limit.
    PdfFile f;
    // The dictionary announces Flate data but the bytes are plain text. The file still opens, and
    // the unreadable content leads to the limit, 250, instead of an exception.
    const int contents = f.add(PdfFile::stream("/Filter /FlateDecode", "not deflate data"));
    const int page = f.add("");
    const int pages = f.add("<< /Type /Pages /Kids [" + PdfFile::ref(page) + "] /Count 1 >>");
    f.set(page, "<< /Type /Page /Parent " + PdfFile::ref(pages) + " /MediaBox [0 0 10 10] /Contents " +
                    PdfFile::ref(contents) + " >>");
    const int catalog = f.add("<< /Type /Catalog /Pages " + PdfFile::ref(pages) + " >>");
    EXPECT_EQ(measure(write(f.bytes(catalog), "damaged.pdf"), 250), 250);
}

TEST_F(RasterResolutionTest, UnreadableFilesAreErrors) {
    EXPECT_THROW(platform::PdfContentDocument::open(write("not a pdf at all", "junk.pdf")), ZendryError);
    EXPECT_THROW(platform::PdfContentDocument::open(dir_ / "missing.pdf"), ZendryError);
    // An empty page is readable. Pages count from 0, so index 1 is already out of range, and with
    // nothing drawn the result is 0 and not the limit of 300.
    const auto document = platform::PdfContentDocument::open(write(onePagePdf({"", {}})));
    EXPECT_EQ(document.pageCount(), 1);
    EXPECT_THROW(document.page(1), ZendryError);
    EXPECT_EQ(RasterResolution::sharpest(document.page(0), 300), 0);
}

}  // namespace zendry
