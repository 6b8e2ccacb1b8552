/*
 * Builds RGBA test pictures, moves them through PNG and PPM files, and runs staged programs on
 * them. runTool finds the program with stagedTool, ties the child's standard streams to files,
 * waits for it, and loads the captured output with readFile. Trouble with files, PNG decoding or
 * starting a child is thrown, whereas a program's own failure comes back as a status for the
 * caller to judge.
 */
#include "tests/tools/ToolRunner.hpp"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zendry::toolstest {

namespace fs = std::filesystem;

// Both sides must be at least 2, because the gradients divide by width - 1 and height - 1.
Image makePhoto(int width, int height, bool withAlpha) {
    Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            // A disc and a diagonal edge give the encoders something besides gradients.
            const int dx = x - width / 2, dy = y - height / 2;
            // Squared distances avoid a root. For 64 by 48 the disc has radius 16 around (32, 24).
            const bool inDisc = dx * dx + dy * dy < (height / 3) * (height / 3);
            // Outside the disc, blue alternates between 40 and 90 in diagonal bands, 8 pixels wide
            // along a row.
            p[2] = inDisc ? 230 : static_cast<std::uint8_t>((x + y) % 16 < 8 ? 40 : 90);
            p[3] = withAlpha ? static_cast<std::uint8_t>(255 - x * 255 / (width - 1)) : 255;
        }
    }
    return image;
}

Image makeFourColours(int width, int height) {
    static constexpr std::uint8_t colours[4][4] = {
        {200, 30, 30, 255}, {30, 160, 60, 255}, {20, 40, 200, 255}, {250, 250, 250, 0}};
    Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blocks of 8 by 8 pixels take their colour from the sum of block column and row:
            // pixel (8, 16) gives 1 + 2 = 3, the fully clear colour.
            const auto& c = colours[(x / 8 + y / 8) % 4];
            std::memcpy(&image.rgba[(static_cast<size_t>(y) * width + x) * 4], c, 4);
        }
    }
    return image;
}

void writePng(const fs::path& path, const Image& image, bool withAlpha) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels;
    if (withAlpha) {
        pixels = image.rgba;
    } else {
        // Three of every four bytes are kept, since PNG_FORMAT_RGB expects pixels without an alpha
        // byte.
        pixels.reserve(image.rgba.size() / 4 * 3);
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
            pixels.insert(pixels.end(), image.rgba.begin() + static_cast<long>(i),
                          image.rgba.begin() + static_cast<long>(i) + 3);
        }
    }
    // The row stride of 0 tells libpng that rows are packed without padding.
    if (!png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + path.string() + ": " + png.message);
    }
}

Image readPng(const fs::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        throw std::runtime_error("cannot read the PNG " + path.string() + ": " + png.message);
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it. Asking for RGBA whatever
    // the file holds lets the result be compared directly with a made picture.
    png.format = PNG_FORMAT_RGBA;
    Image image{static_cast<int>(png.width), static_cast<int>(png.height),
                std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode the PNG " + path.string() + ": " + png.message);
    }
    return image;
}

void writePpm(const fs::path& path, const Image& image) {
    std::string bytes = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        bytes.append(reinterpret_cast<const char*>(&image.rgba[i]), 3);
    }
    writeFile(path, bytes);
}

std::optional<std::pair<int, int>> ppmSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    // Extraction skips white space between the fields. A maximum of 255 is required, which means
    // one byte a sample, as writePpm stores them.
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255) {
        return std::nullopt;
    }
    return std::pair{width, height};
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    // Stream buffer iterators take the bytes raw; formatted extraction would drop white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

fs::path stagedTool(const std::string& name) {
    const fs::path path = fs::path(ZENDRY_STAGE_LIBEXEC) / name;
    std::error_code error;
    // The error_code overload keeps exists from throwing, so a failed lookup ends in the same
    // message as a missing file.
    if (!fs::exists(path, error) || access(path.c_str(), X_OK) != 0) {
        throw std::runtime_error("missing tool " + name + ": " + path.string() +
                                 " is not there or not executable (scripts/setup installs it)");
    }
    return path;
}

RunResult runTool(const std::string& name, const std::vector<std::string>& arguments, const fs::path& work,
                  const std::optional<fs::path>& input) {
    const fs::path program = stagedTool(name);
    // The names come from the tool alone, so a second run of it in the same folder replaces the
    // first run's files. The earlier text lives on in its RunResult.
    const fs::path outPath = work / (name + ".stdout");
    const fs::path errPath = work / (name + ".stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input ? input->c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added. The folder changes after the opens, so a relative input
    // or output path still resolves against the caller's folder.
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());

    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken once argvStrings is complete, because growing it later could move the
    // strings and leave argv dangling.
    for (auto& a : argvStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    char* environment[] = {nullptr};  // the worker gives its tools an empty environment

    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror on the result.
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::runtime_error("cannot start " + name + ": " + std::strerror(spawnError));
    }
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so EINTR tries again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + name);
        }
    }
    RunResult result;
    // A child killed by signal 11 is reported as 139, which keeps a crash apart from success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Reading starts after the child has ended, so the files are complete, and no pipe could fill
    // up and stall it.
    result.output = readFile(outPath);
    result.errors = readFile(errPath);
    return result;
}

}  // namespace zendry::toolstest
