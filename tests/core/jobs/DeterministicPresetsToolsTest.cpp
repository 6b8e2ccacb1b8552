// The fixed argument lists against the encoders that are actually installed: every option must be one the
// tool knows, so each list is run once on a tiny input.
#include "core/jobs/DeterministicPresets.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so the tool inherits
// the environment of the test.
extern char** environ;

namespace zendry {
namespace {

namespace dp = deterministicpresets;
namespace fs = std::filesystem;
using List = std::vector<std::string>;

// The first folder with an executable of that name wins, so a staged tool is preferred to one from
// /usr/bin. No match returns empty, which the tests turn into a skip.
std::optional<fs::path> findTool(const std::string& name) {
    for (const fs::path& folder : {fs::path(ZENDRY_STAGE_LIBEXEC), fs::path("/opt/zendry-tools/bin"), fs::path("/usr/bin")}) {
        const fs::path candidate = folder / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs the tool with its output and error going to `log`; returns the exit status (-1 when it did not exit).
int run(const fs::path& tool, const List& arguments, const fs::path& log) {
    // Owns the argument strings. argv only points into them, so this vector must stay unchanged
    // until the spawn is done.
    std::vector<std::string> all{tool.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log must be opened as descriptor 1 before 2 is duplicated from it; in the other order
    // errors would go to the old output. Truncating means the log holds only the latest run.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, and there is no child to wait for in that
    // case.
    if (spawned != 0) return -1;
    int status = 0;
    // Waiting also reaps the child. A tool killed by a signal did not exit normally and so gives
    // -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class PresetTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zendry-presets-" + std::to_string(::getpid()));
        // Tests in one process share this folder name, so anything left from an earlier run is
        // cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    fs::path rgbPicture() const {
        std::string pixels;
        // 16 by 16 pixels with three bytes each make 768 bytes, as the header promises. Stepping
        // by 7 varies the colours.
        for (int i = 0; i < 16 * 16 * 3; ++i) pixels.push_back(static_cast<char>((i * 7) % 256));
        return write("in.ppm", "P6\n16 16\n255\n" + pixels);
    }
    fs::path yuvPicture() const {
        std::string frame = "FRAME\n";
        // One full-size brightness plane of 256 bytes, then two 8 by 8 colour planes of 128 bytes
        // together, as 4:2:0 needs. The value 0x80 is neutral colour.
        frame.append(16 * 16, '\x60');
        frame.append(2 * 8 * 8, '\x80');
        return write("in.y4m", "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n" + frame);
    }
    // A one-page PDF with a correct cross-reference table.
    fs::path pdf() const {
        const std::vector<std::string> objects{
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"};
        std::string text = "%PDF-1.4\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects.size(); ++i) {
            // Taken before the object is appended, so it points at the object's first byte. The
            // header is 9 bytes long, which makes the first offset 9.
            offsets.push_back(text.size());
            text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = text.size();
        // Four entries: the free entry 0 and the three objects.
        text += "xref\n0 4\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            std::string number = std::to_string(offset);
            // Each entry must be exactly 20 bytes, so offsets are padded to ten digits; 9 becomes
            // 0000000009. The space before the newline is part of that length.
            text += std::string(10 - number.size(), '0') + number + " 00000 n \n";
        }
        text += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return write("in.pdf", text);
    }
    // Runs one list; the output must exist and be non-empty.
    void expectAccepted(const fs::path& tool, const List& arguments, const fs::path& output) {
        const fs::path log = dir / "log.txt";
        // A file left by the previous list would pass the existence check even if this run wrote
        // nothing, and the AVIF lists carry --no-overwrite.
        fs::remove(output);
        const int status = run(tool, arguments, log);
        // Not fatal, so the remaining lists still run. The tool's own messages are added to the
        // failure.
        EXPECT_EQ(status, 0) << tool.filename() << ": " << contents(log);
        EXPECT_TRUE(fs::exists(output) && fs::file_size(output) > 0) << tool.filename();
    }

    fs::path dir;
};

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body. It also
// declares the variable there and therefore cannot be wrapped in a block.
#define REQUIRE_TOOL(var, name)                                    \
    const auto var = findTool(name);                               \
    if (!var) GTEST_SKIP() << name << " is not installed yet";

TEST_F(PresetTools, CwebpTakesEveryWebPList) {
    REQUIRE_TOOL(cwebp, "cwebp");
    const fs::path in = rgbPicture();
    const fs::path out = dir / "out.webp";
    for (const List* list : {&dp::webpLossyArguments(), &dp::webpLossyAlphaArguments(), &dp::webpLosslessArguments()}) {
        // Works on a copy, since the preset lists are shared and must not pick up file names.
        List arguments = *list;
        arguments.insert(arguments.end(), {in.string(), "-o", out.string()});
        expectAccepted(*cwebp, arguments, out);
    }
}

TEST_F(PresetTools, AvifencTakesEveryAvifList) {
    REQUIRE_TOOL(avifenc, "avifenc");
    const fs::path in = yuvPicture();
    const fs::path out = dir / "out.avif";
    // The monochrome lists get the same colour input, so the encoder has to accept 400 for it as
    // well.
    for (const List* list : {&dp::avifArguments(), &dp::avifAlphaArguments(), &dp::avifMonochromeArguments(),
                             &dp::avifMonochromeAlphaArguments()}) {
        List arguments = *list;
        arguments.insert(arguments.end(), {in.string(), out.string()});
        expectAccepted(*avifenc, arguments, out);
    }
}

TEST_F(PresetTools, CjpegliTakesTheJpegList) {
    REQUIRE_TOOL(cjpegli, "cjpegli");
    const fs::path out = dir / "out.jpg";
    List arguments{rgbPicture().string(), out.string()};
    // begin and end come from two separate calls, which works only because both refer to the same
    // list.
    arguments.insert(arguments.end(), dp::jpegArguments().begin(), dp::jpegArguments().end());
    expectAccepted(*cjpegli, arguments, out);
}

TEST_F(PresetTools, QpdfTakesBothRewriteLists) {
    REQUIRE_TOOL(qpdf, "qpdf");
    const fs::path in = pdf();
    const fs::path out = dir / "out.pdf";
    // qpdf reports mere warnings with a nonzero exit status too, so the input has to be well
    // formed for status 0.
    for (const List* list : {&dp::pdfQpdfArguments(), &dp::pdfQpdfArchivalArguments()}) {
        List arguments = *list;
        arguments.insert(arguments.end(), {in.string(), out.string()});
        expectAccepted(*qpdf, arguments, out);
    }
}

}  // namespace
}  // namespace zendry
