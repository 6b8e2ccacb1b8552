// Runs every external program the worker uses, from the stage folder, on tiny inputs made here, with
// the argument lists the worker passes, and checks what comes out.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/ToolRunner.hpp"

namespace zendry::toolstest {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder, which is also the tools' working folder, so their captured
// output lands there and goes with it in TearDown.
class ToolsSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zendry-tools-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer; dir takes the finished name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Runs NAME and expects exit status 0, showing its error output otherwise.
    RunResult ok(const std::string& name, const std::vector<std::string>& arguments,
                 const std::optional<fs::path>& input = {}) {
        RunResult r = runTool(name, arguments, dir, input);
        // EXPECT records the failure and goes on, because an ASSERT cannot be used in a function
        // that returns a value. Later steps therefore still run after a failed tool.
        EXPECT_EQ(r.status, 0) << name << " failed:\n" << r.errors << r.output;
        return r;
    }

    fs::path path(const std::string& name) const { return dir / name; }

    fs::path dir;
};

// The first number a program printed.
double firstNumber(const std::string& text) {
    // Reading starts at the first digit or minus sign and stops where the number ends, so "score
    // 87.5 ok" gives 87.5. Text without a number fails the test and yields 0.
    const auto start = text.find_first_of("-0123456789");
    double value = 0;
    // The npos check must come first, since it guards the pointer sum that follows.
    if (start == std::string::npos ||
        std::from_chars(text.data() + start, text.data() + text.size(), value).ec != std::errc{}) {
        ADD_FAILURE() << "no number in: " << text;
    }
    return value;
}

TEST_F(ToolsSmokeTest, EveryToolIsStaged) {
    const char* names[] = {"cjpegli", "djpegli", "ssimulacra2", "butteraugli_main", "oxipng", "djpeg", "jpegtran",
                           "cjpeg", "heif-dec", "avifenc", "avifdec", "x264", "cwebp", "dwebp", "qpdf"};
    std::string missing;
    for (const char* name : names) {
        // stagedTool throws for one tool at a time; catching inside the loop gathers all the
        // missing ones into a single failure.
        try {
            stagedTool(name);
        } catch (const std::exception& e) {
            missing += std::string(e.what()) + "\n";
        }
    }
    EXPECT_TRUE(missing.empty()) << missing;
}

TEST_F(ToolsSmokeTest, JpegliEncodesWhatMozjpegDecodesAndRewritesLosslessly) {
    writePng(path("in.png"), makePhoto(64, 48, false), false);
    ok("cjpegli", {"--quiet", "-d", "1.4", path("in.png"), path("out.jpg"), "--chroma_subsampling=420"});
    // FF D8 is the marker that starts a JPEG.
    ASSERT_EQ(readFile(path("out.jpg")).substr(0, 2), "\xFF\xD8");

    ok("djpeg", {"-rgb", "-outfile", path("out.ppm"), path("out.jpg")});
    EXPECT_EQ(ppmSize(path("out.ppm")), (std::pair{64, 48}));

    // The lossless rewrite keeps the ICC profile but no comment, is progressive, and decodes to the
    // very same pixels.
    const std::string icc = std::string("\xFF\xE2\x00\x1CICC_PROFILE\0\x01\x01", 18) + "fakeprofile!";
    // The length 0x000B is 11: two bytes for itself and nine for the text. The profile's 0x1C is
    // 28 in the same way: 2 + 12 + 2 + 12. Both strings pass an explicit size because a zero byte
    // would otherwise end them early.
    const std::string comment = std::string("\xFF\xFE\x00\x0B", 4) + "a comment";
    std::string marked = readFile(path("out.jpg"));
    // Offset 2 is just behind the start marker, where marker segments may stand.
    marked.insert(2, icc + comment);
    writeFile(path("marked.jpg"), marked);
    ok("jpegtran", {"-copy", "icc", "-optimize", "-progressive", "-outfile", path("opt.jpg"), path("marked.jpg")});
    const std::string rewritten = readFile(path("opt.jpg"));
    EXPECT_NE(rewritten.find(icc), std::string::npos) << "the ICC profile was dropped";
    EXPECT_EQ(rewritten.find("a comment"), std::string::npos) << "the comment was kept";
    // FF C2 marks a progressive frame.
    EXPECT_NE(rewritten.find("\xFF\xC2"), std::string::npos) << "no progressive frame";
    ok("djpeg", {"-rgb", "-outfile", path("opt.ppm"), path("opt.jpg")});
    // Both files come from the same decoder with the same options, so equal bytes mean equal
    // pixels.
    EXPECT_EQ(readFile(path("opt.ppm")), readFile(path("out.ppm")));

    ok("djpegli", {path("out.jpg"), path("back.png")});
    EXPECT_EQ(readPng(path("back.png")).width, 64);
}

TEST_F(ToolsSmokeTest, MozjpegEncodesAPpm) {
    writePpm(path("in.ppm"), makePhoto(40, 30, false));
    ok("cjpeg", {"-quality", "80", "-outfile", path("out.jpg"), path("in.ppm")});
    ok("djpeg", {"-rgb", "-outfile", path("out.ppm"), path("out.jpg")});
    EXPECT_EQ(ppmSize(path("out.ppm")), (std::pair{40, 30}));
}

TEST_F(ToolsSmokeTest, OxipngShrinksInPlaceKeepingThePixels) {
    for (const char* level : {"2", "3", "4"}) {
        SCOPED_TRACE(level);
        const Image original = makeFourColours(48, 40);
        // The picture is written anew for each level because oxipng replaces its input; otherwise
        // the next level would start from an already shrunken file.
        writePng(path("in.png"), original, true);
        const auto before = fs::file_size(path("in.png"));
        ok("oxipng", {"-o", level, "--strip", "safe", "--", path("in.png")});
        EXPECT_LT(fs::file_size(path("in.png")), before);
        // The comparison covers all four channels, so the colour values beneath the fully clear
        // blocks must survive as well.
        EXPECT_EQ(readPng(path("in.png")), original);
    }
}

// One avifenc argument list and what to check after decoding: alpha asks for a source with an
// alpha ramp and an exact match of it, monochrome for equal red, green and blue.
struct AvifCase {
    const char* name;
    std::vector<std::string> arguments;
    bool alpha;
    bool monochrome;
};

TEST_F(ToolsSmokeTest, AvifencTakesEachPresetAndAvifdecDecodesIt) {
    // The cases differ in chroma subsampling, where 400 stores no chroma at all, and in alpha
    // quality.
    auto preset = [](const char* subsampling, const char* alphaQuality) {
        return std::vector<std::string>{"--no-overwrite", "-q",     "68",         "-s", "6", "-j", "4", "-y", subsampling,
                                        "--qalpha",       alphaQuality, "--cicp", "1/13/6", "-a", "color:tune=iq"};
    };
    const AvifCase cases[] = {
        {"colour", preset("420", "85"), false, false},
        {"colour with alpha", preset("420", "100"), true, false},
        {"monochrome", preset("400", "85"), false, true},
        {"monochrome with alpha", preset("400", "100"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image source = makePhoto(48, 32, c.alpha);
        writePng(path("in.png"), source, true);
        // The file of the previous case must go first, or --no-overwrite would make avifenc
        // refuse.
        fs::remove(path("out.avif"));
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {path("in.png"), path("out.avif")});
        ok("avifenc", arguments);
        ok("avifdec", {"--depth", "8", path("out.avif"), path("back.png")});
        // The relaxed decode that files of older encoders need reads a valid file the same way.
        ok("avifdec", {"--no-strict", "--depth", "8", path("out.avif"), path("relaxed.png")});
        const Image back = readPng(path("back.png"));
        ASSERT_EQ(readPng(path("relaxed.png")), back);
        ASSERT_EQ(back.width, 48);
        ASSERT_EQ(back.height, 32);
        // The size was asserted above, so the index also stays within the source's pixels.
        for (size_t i = 0; i < back.rgba.size(); i += 4) {
            if (c.alpha) {
                // Alpha at quality 100 is lossless.
                ASSERT_EQ(back.rgba[i + 3], source.rgba[i + 3]) << "pixel " << i / 4;
            }
            if (c.monochrome) {
                ASSERT_TRUE(back.rgba[i] == back.rgba[i + 1] && back.rgba[i + 1] == back.rgba[i + 2]) << "pixel " << i / 4;
            }
        }
    }
}

TEST_F(ToolsSmokeTest, AvifencRefusesToOverwrite) {
    writePng(path("in.png"), makePhoto(32, 32, false), true);
    const std::vector<std::string> arguments{"--no-overwrite", "-q", "68", "-s", "6", path("in.png"), path("out.avif")};
    ok("avifenc", arguments);
    const std::string first = readFile(path("out.avif"));
    // A different picture is put in place, so an overwrite would show up as changed bytes.
    writePng(path("in.png"), makeFourColours(32, 32), true);
    // runTool is called directly, because ok would count the expected refusal as a failure.
    EXPECT_NE(runTool("avifenc", arguments, dir).status, 0);
    EXPECT_EQ(readFile(path("out.avif")), first);
}

TEST_F(ToolsSmokeTest, CwebpAndDwebpRoundTrip) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool exact;
    } cases[] = {
        {"lossy", {"-quiet", "-q", "80", "-m", "4", "-af", "-sharp_yuv", "-alpha_q", "90", "-metadata", "icc"}, false},
        {"lossy alpha", {"-quiet", "-q", "80", "-m", "4", "-af", "-sharp_yuv", "-alpha_q", "100", "-metadata", "icc"},
         false},
        {"lossless", {"-quiet", "-lossless", "-exact", "-m", "4", "-alpha_q", "100", "-metadata", "icc"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image source = makePhoto(40, 30, true);
        writePng(path("in.png"), source, true);
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {path("in.png"), "-o", path("out.webp")});
        ok("cwebp", arguments);
        // A WebP file is a RIFF container: four bytes of tag, four of size, then the form name at
        // offset 8.
        ASSERT_EQ(readFile(path("out.webp")).substr(8, 4), "WEBP");
        ok("dwebp", {path("out.webp"), "-o", path("back.png")});
        const Image back = readPng(path("back.png"));
        EXPECT_EQ(back.width, 40);
        EXPECT_EQ(back.height, 30);
        // Whole pictures are compared just for the lossless case. The alpha ramp reaches 0 in the
        // last column, and -exact is what keeps the colours under such clear pixels.
        if (c.exact) {
            EXPECT_EQ(back, source);
        }
    }
}

TEST_F(ToolsSmokeTest, HeifDecDecodesAHeic) {
    writePng(path("in.png"), makePhoto(64, 48, false), false);
    // heif-enc comes with the same libheif packages; the worker never runs it.
    ok("heif-enc", {"-q", "80", "-o", path("in.heic"), path("in.png")});
    // The first box opens with a four-byte size, so its type and main brand start at offset 4.
    ASSERT_EQ(readFile(path("in.heic")).substr(4, 8), "ftypheic");
    ok("heif-dec", {"--quiet", "-C", "nn", "--png-compression-level", "1", path("in.heic"), path("out.png")});
    const Image back = readPng(path("out.png"));
    EXPECT_EQ(back.width, 64);
    EXPECT_EQ(back.height, 48);
}

TEST_F(ToolsSmokeTest, X264EncodesYuv4mpegFromStandardInputToMatroska) {
    constexpr int width = 64, height = 48, frames = 5;
    std::string y4m = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n";
    for (int f = 0; f < frames; ++f) {
        y4m += "FRAME\n";
        for (int i = 0; i < width * height; ++i) {
            // Brightness rises along the row and the ramp shifts by 4 each frame, giving the
            // encoder motion. The largest value is 63 + 16 = 79, so the mask never wraps it.
            y4m += static_cast<char>((i % width + f * 4) & 0xFF);
        }
        // In 4:2:0 the two chroma planes have a quarter of the luma samples each, together 64 * 48
        // / 2 = 1536 bytes; 128 is neutral grey.
        y4m.append(width * height / 2, static_cast<char>(128));
    }
    writeFile(path("in.y4m"), y4m);
    const std::vector<std::string> common{
        "--preset", "slow", "--profile", "high", "--level", "3.1", "--ref", "3", "--bframes", "5", "--b-adapt", "2",
        "--me", "umh", "--subme", "9", "--trellis", "2", "--aq-mode", "1", "--psy-rd", "1.0:0.15", "--rc-lookahead",
        "60", "--vbv-maxrate", "2000", "--vbv-bufsize", "2000", "--range", "tv", "--colorprim", "bt709", "--transfer",
        "bt709", "--colormatrix", "bt709", "--demuxer", "y4m"};
    // The first pass writes this file and the second reads it, so both need the same path and must
    // run in this order.
    const std::string stats = path("x264.stats");

    auto pass1 = common;
    // The lone "-" reads standard input, which has no file name to tell the format, so the common
    // list names the y4m demuxer. The first pass is run for its statistics and its video is
    // discarded.
    pass1.insert(pass1.end(), {"--bitrate", "500", "--stats", stats, "--slow-firstpass", "--pass", "1", "--output",
                               "/dev/null", "-"});
    ok("x264", pass1, path("in.y4m"));
    auto pass2 = common;
    pass2.insert(pass2.end(), {"--bitrate", "500", "--stats", stats, "--pass", "2", "--output", path("two.mkv"), "-"});
    const RunResult second = ok("x264", pass2, path("in.y4m"));
    // x264 reports its summary on standard error, so the frame count is looked for there.
    EXPECT_NE(second.errors.find("encoded 5 frames"), std::string::npos) << second.errors;

    auto crf = common;
    crf.insert(crf.end(), {"--crf", "23.5", "--output", path("crf.mkv"), "-"});
    ok("x264", crf, path("in.y4m"));
    for (const char* name : {"two.mkv", "crf.mkv"}) {
        // These four bytes are the EBML header that opens a Matroska file.
        EXPECT_EQ(readFile(path(name)).substr(0, 4), "\x1A\x45\xDF\xA3") << name << " is not Matroska";
    }
}

// A one-page PDF with a correct cross-reference table, or with a wrong start offset (qpdf recovers
// it with a warning).
std::string tinyPdf(bool damaged) {
    const std::string content = "0 0 1 rg 10 10 50 50 re f\n";
    // An object's number is its position here plus one, and the references inside rely on it: the
    // catalog names 2, the page names 4. Reordering the list would break them.
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is appended, so it points at the object's number.
        // The first one is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Five entries: the free entry 0, then the four objects.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        // Entries have a fixed size of 20 bytes, so offsets are padded to ten digits, 9 becoming
        // 0000000009, and the space before the line break counts too.
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    // Damage is limited to the start offset, 7 bytes past the table's beginning; the table and
    // objects stay correct.
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(damaged ? xref + 7 : xref) + "\n%%EOF\n";
    return pdf;
}

TEST_F(ToolsSmokeTest, QpdfRewritesAPdf) {
    writeFile(path("in.pdf"), tinyPdf(false));
    ok("qpdf", {"--warning-exit-0", "--recompress-flate", "--compression-level=9", "--object-streams=generate",
                path("in.pdf"), path("out.pdf")});
    // The result is checked by a second run, which would exit with a nonzero status on errors or
    // warnings.
    ok("qpdf", {"--check", path("out.pdf")});
    EXPECT_EQ(ok("qpdf", {"--show-npages", path("out.pdf")}).output, "1\n");
}

TEST_F(ToolsSmokeTest, QpdfWarningsPassOnlyWithWarningExit0) {
    writeFile(path("in.pdf"), tinyPdf(true));
    const std::vector<std::string> rewrite{"--compression-level=9", "--object-streams=preserve", path("in.pdf"),
                                           path("out.pdf")};
    EXPECT_EQ(runTool("qpdf", rewrite, dir).status, 3);  // qpdf's "succeeded with warnings"
    auto quiet = rewrite;
    // The same rewrite runs again with one option added, so the change from 3 to 0 can come from
    // nothing else.
    quiet.insert(quiet.begin(), "--warning-exit-0");
    ok("qpdf", quiet);
    EXPECT_EQ(ok("qpdf", {"--show-npages", path("out.pdf")}).output, "1\n");
}

TEST_F(ToolsSmokeTest, JudgesScoreIdenticalAndDistortedPictures) {
    writePng(path("ref.png"), makePhoto(64, 64, false), false);
    ok("cjpegli", {"--quiet", "-d", "3", path("ref.png"), path("low.jpg"), "--chroma_subsampling=420"});

    // The two judges count in opposite directions: identical pictures score 100 here and have
    // distance 0 in butteraugli_main.
    EXPECT_DOUBLE_EQ(firstNumber(ok("ssimulacra2", {path("ref.png"), path("ref.png")}).output), 100.0);
    const double jpegScore = firstNumber(ok("ssimulacra2", {path("ref.png"), path("low.jpg")}).output);
    // The bounds are wide on purpose: they show that loss is noticed and the number is plausible,
    // without tying the test to an exact score.
    EXPECT_GT(jpegScore, 10.0);
    EXPECT_LT(jpegScore, 100.0);

    EXPECT_DOUBLE_EQ(firstNumber(ok("butteraugli_main", {path("ref.png"), path("ref.png")}).output), 0.0);
    const double distance = firstNumber(ok("butteraugli_main", {path("ref.png"), path("low.jpg")}).output);
    EXPECT_GT(distance, 0.1);
    EXPECT_LT(distance, 20.0);
}

}  // namespace
}  // namespace zendry::toolstest
