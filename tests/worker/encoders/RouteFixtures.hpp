/*
 * Builds test images from formulas, runs the staged programs on them and reads back what they
 * produced. The images come out the same on each run, so a failing test can be repeated. Program
 * runs end in one spawn function, which waits for the child and returns its exit status; the
 * helpers above it turn failures into exceptions or hand the status to the encoder. A staged
 * context gives the encoders runners built on that function and can record each request. A worker
 * run goes further, writing a request, starting the worker and collecting its result with the
 * names left in the scratch folder.
 */
#pragma once
// Real images made here, the staged programs run as the worker runs them, and the worker program
// itself run over a request.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ZendryError.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "core/jobs/WorkerResult.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/Render.hpp"
#include "tests/helpers/FileBytes.hpp"
#include "tests/helpers/TempFolder.hpp"
#include "worker/encoders/EncoderContext.hpp"

namespace zendry::routetest {

using testsupport::TempFolder;
using testing::slurp;
using platform::AlphaKind;
using platform::Bitmap;
using platform::ColourSpace;

// Smooth gradients with fine noise, so that lossy encoders have real work; alpha ramps when asked.
inline platform::Bitmap photo(int width, int height, bool alpha);
// A few flat shapes: a palette holds them exactly; transparent corners when asked.
inline platform::Bitmap drawing(int width, int height, bool alpha);
// One grey component.
inline platform::Bitmap greyPhoto(int width, int height);

inline void savePNG(const platform::Bitmap& image, const std::filesystem::path& file);
// The staged program of that name.
inline std::filesystem::path stagedTool(const std::string& name);
// Runs a staged program, both output streams discarded; its exit status, or -1 for a signal.
inline int runStaged(const std::string& name, const std::vector<std::string>& arguments);
// Runs a staged program, throwing when it fails.
inline void make(const std::string& name, const std::vector<std::string>& arguments);

// RGBA, 8 bits a component, straight alpha, in the file's own colours (no colour conversion).
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // Member by member, so two decodes are equal only with the same size and the same bytes, alpha
    // included.
    bool operator==(const Pixels&) const = default;
};
inline Pixels decode(const std::filesystem::path& file);
// The pixels of a JPEG as djpeg decodes them (the PPM bytes).
inline std::string djpegPixels(const std::filesystem::path& jpeg);
// Width and height of image 0 of a file, as its header says.
inline std::pair<int64_t, int64_t> sizeOf(const std::filesystem::path& file);

// One worker run over a source file, with a scratch folder of its own.
struct WorkerRun {
    WorkerResult result;
    std::set<std::string> scratchFiles;
    std::filesystem::path scratch;
    // When the result names no artifact this gives the scratch folder itself, so check
    // result.artifact before treating the path as a file.
    std::filesystem::path artifact() const { return scratch / result.artifact.value_or(""); }
};
// Spawns the staged worker with request.json and result.json in `scratch` (which must exist, 0700).
inline WorkerRun runWorker(const std::filesystem::path& source, const std::filesystem::path& scratch,
                           const std::vector<std::string>& environment = {});

// An encoder context over a scratch folder whose runner starts the staged programs for real, by name,
// under the worker's rules; `spy` sees every run first and may answer it in place of the program.
struct RecordedRun {
    // The bare file name even when the program was started by a full path, so tests can search by
    // name alone.
    std::string program;
    std::vector<std::string> arguments;
};
inline EncoderContext stagedContext(const std::filesystem::path& scratch, const std::filesystem::path& workingCopy,
                                    std::vector<RecordedRun>* record = nullptr);

// The definitions, in the header: the encoder tests and the image route tests both use them.
namespace detail {

// A fixed hash of the position instead of a random generator: the same pixel gets the same value
// in each run and whatever the order of drawing. The unsigned products wrap at 32 bits, which is
// well defined.
inline uint32_t noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 73'856'093u ^ y * 19'349'663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Starts the program, waits for it and returns its exit status, or -1 when a signal ended it; real
// statuses run from 0 to 255, so the two cannot be confused. The child gets only the environment
// passed in, not the caller's, which makes it empty by default. There is no time limit, so a
// program that hangs holds up the test.
inline int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::optional<std::filesystem::path>& output, const std::vector<std::string>& environment = {},
                 const std::optional<std::filesystem::path>& errors = std::nullopt) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, so that vector must not grow or go away before
    // the program has been started. The same holds for env below.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = output ? output->string() : "/dev/null";
    // Opening with truncation means that a file shared by several runs, such as the codec log,
    // keeps only the output of the last one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string err = errors ? errors->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno, and after a failure there is no
    // child to wait for. The file actions are released first so that throwing does not leak them.
    if (started != 0) throw ZendryError("Could not start " + program.filename().string() + ".");
    int status = 0;
    // A signal may interrupt the wait while the child is still running, so EINTR means try again;
    // any other error is final.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw ZendryError("Codec exited unexpectedly.");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace detail

inline Bitmap photo(int width, int height, bool alpha) {
    Bitmap b = Bitmap::make(width, height, alpha ? 4 : 3, 8, alpha ? AlphaKind::straight : AlphaKind::none,
                            ColourSpace::sRGB());
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.row(y);
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            // Between -4 and 4, and the same for all three colours of a pixel, so the noise
            // changes brightness more than hue.
            const int n = int(detail::noise(x, y) % 9) - 4;
            uint8_t* p = row + size_t(x) * b.components;
            // At x = 0, y = 0 the noise is 0, so n is -4 and the pixel is 36, 96, 196. The clamp
            // keeps the sum within a byte, where the conversion would otherwise wrap.
            p[0] = uint8_t(std::clamp(int(40 + 170 * fx + 30 * std::sin(fy * 9)) + n, 0, 255));
            p[1] = uint8_t(std::clamp(int(60 + 120 * fy + 40 * std::cos(fx * 7)) + n, 0, 255));
            p[2] = uint8_t(std::clamp(int(200 - 150 * fx * fy) + n, 0, 255));
            // Falls from 255 at the left edge. fx stays below 1, so a narrow image never becomes
            // fully clear: at a width of 64 the last column has 255 - 251.02, cut to 3.
            if (alpha) p[3] = uint8_t(std::clamp(int(255 - 255 * fx), 0, 255));
        }
    }
    return b;
}

// Uses at most four colours, and the first matching shape wins: a disc in the middle, then a band
// along the bottom, then diagonal blocks of 8 by 8, else the background. At 64 by 48 the disc has
// radius 12 around (32, 24) and the band starts at row 37.
inline Bitmap drawing(int width, int height, bool alpha) {
    Bitmap b = Bitmap::make(width, height, alpha ? 4 : 3, 8, alpha ? AlphaKind::straight : AlphaKind::none,
                            ColourSpace::sRGB());
    static constexpr uint8_t colours[4][3] = {{250, 250, 245}, {220, 40, 60}, {30, 90, 200}, {20, 20, 20}};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.row(y);
        for (int x = 0; x < width; ++x) {
            int c = 0;
            const int dx = x - width / 2, dy = y - height / 2;
            if (dx * dx + dy * dy < (height / 4) * (height / 4)) c = 1;
            else if (y > height * 3 / 4) c = 2;
            else if ((x / 8 + y / 8) % 11 == 0) c = 3;
            uint8_t* p = row + size_t(x) * b.components;
            std::copy(colours[c], colours[c] + 3, p);
            // Only the top left corner is cleared, 8 by 6 pixels at 64 by 48. Colours under it are
            // kept, so the pixels are transparent but not black.
            if (alpha) p[3] = (x < width / 8 && y < height / 8) ? 0 : 255;
        }
    }
    return b;
}

// A ramp from left to right with slow waves from top to bottom and noise between -3 and 3, held
// within a byte by the clamp.
inline Bitmap greyPhoto(int width, int height) {
    Bitmap b = Bitmap::make(width, height, 1, 8, AlphaKind::none, ColourSpace::grey());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.row(y)[x] = uint8_t(std::clamp(int(30 + 180.0 * x / width + 20 * std::sin(y * 0.1)) +
                                                 int(detail::noise(x, y) % 7) - 3,
                                             0, 255));
    return b;
}

// Turns any status other than written into an exception, so a test cannot go on with a missing or
// partial fixture.
inline void savePNG(const Bitmap& image, const std::filesystem::path& file) {
    if (platform::writePNG(image, file) != platform::EncodeStatus::written) throw ZendryError("PNG write failed");
}

// The folder is fixed when the tests are built, so the programs run are those of the staged build
// and not ones found on the search path.
inline std::filesystem::path stagedTool(const std::string& name) { return std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / name; }

inline int runStaged(const std::string& name, const std::vector<std::string>& arguments) {
    return detail::spawn(stagedTool(name), arguments, std::nullopt);
}

// For preparing inputs, where a failure makes the rest of the test meaningless. Use runStaged
// where the status itself is of interest.
inline void make(const std::string& name, const std::vector<std::string>& arguments) {
    if (runStaged(name, arguments) != 0) throw ZendryError(name + " failed making a fixture");
}

// Brings any readable file to one layout, so that results in different formats, with or without
// alpha, can be compared directly. Each stage has its own message to tell an unreadable file from
// one that opens but does not decode.
inline Pixels decode(const std::filesystem::path& file) {
    auto source = platform::ImageSource::open(file);
    if (!source) throw ZendryError("unreadable " + file.string());
    auto image = source->createImage();
    if (!image) throw ZendryError("undecodable " + file.string());
    auto converted = platform::convertPixels(*image, platform::PixelFormat{4, AlphaKind::straight, 8}, nullptr);
    if (!converted) throw ZendryError("unconvertible " + file.string());
    // The bytes are copied out, so the result stays valid after the converted buffer is gone.
    return Pixels{image->width, image->height, std::vector<uint8_t>(converted->data(), converted->data() + converted->size())};
}

inline std::string djpegPixels(const std::filesystem::path& jpeg) {
    // Written beside the JPEG under a longer name, plain.jpg giving plain.jpg.decoded.ppm, and
    // removed once read so that later looks at the folder do not find it.
    const std::filesystem::path out = jpeg.string() + ".decoded.ppm";
    if (detail::spawn(stagedTool("djpeg"), {"-outfile", out.string(), jpeg.string()}, std::nullopt) != 0)
        throw ZendryError("djpeg failed");
    std::string pixels = slurp(out);
    std::filesystem::remove(out);
    return pixels;
}

inline std::pair<int64_t, int64_t> sizeOf(const std::filesystem::path& file) {
    auto source = platform::ImageSource::open(file);
    if (!source) throw ZendryError("unreadable " + file.string());
    // The properties are held by reference, so the source has to stay alive until both numbers are
    // read. A size the header does not give comes back as 0.
    const auto& p = source->properties();
    return {p.pixelWidth.value_or(0), p.pixelHeight.value_or(0)};
}

// Throws when the worker exits with anything but 0, with its error output in the message. On
// success the decoded result is returned with the names in the scratch folder, which include
// request.json and result.json themselves.
inline WorkerRun runWorker(const std::filesystem::path& source, const std::filesystem::path& scratch,
                           const std::vector<std::string>& environment) {
    const std::filesystem::path request = scratch / "request.json";
    const std::filesystem::path result = scratch / "result.json";
    WorkerRequest::make(source.string(), scratch.string()).write(request);
    // The error log and the suppressions file lie next to the scratch folder and not in it, so
    // they never appear among the worker's files.
    const std::filesystem::path errors = scratch.parent_path() / (scratch.filename().string() + ".errors");
    // The sanitized worker writes HEIC through x265, which keeps a few blocks for the life of the process.
    const std::filesystem::path suppressions = scratch.parent_path() / (scratch.filename().string() + ".lsan");
    std::ofstream(suppressions) << "leak:libx265.so\n";
    // These are all the variables the worker sees, since spawn passes nothing on from the test's
    // own environment. A test that needs one has to supply it.
    std::vector<std::string> variables = environment;
    variables.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string() + ":print_suppressions=0");
    const int status =
        detail::spawn(stagedTool("ZendryWorker"), {request.string(), result.string()}, std::nullopt, variables, errors);
    std::filesystem::remove(suppressions);
    // Read and removed before the status is looked at, so the text survives in the exception and
    // no file is left after a failure.
    std::string said = slurp(errors);
    std::filesystem::remove(errors);
    if (status != 0) throw ZendryError("the worker exited with status " + std::to_string(status) + ": " + said);
    WorkerRun run;
    run.result = WorkerResult::decoded(slurp(result));
    run.scratch = scratch;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) run.scratchFiles.insert(entry.path().filename());
    return run;
}

// The runners copy the log path but keep only the pointer to the record, so that vector must
// outlive the context and its copies. Deadlines are accepted and ignored: a test that wants a stop
// has to replace a runner with one that answers for the program.
inline EncoderContext stagedContext(const std::filesystem::path& scratch, const std::filesystem::path& workingCopy,
                                    std::vector<RecordedRun>* record) {
    EncoderContext context;
    context.scratch = scratch;
    context.workingCopy = workingCopy;
    const std::filesystem::path log = scratch / "codec.log";
    context.runNamedTool = [record, log](const std::string& name, const EncoderContext::Arguments& arguments,
                                         const std::optional<std::filesystem::path>& output,
                                         std::optional<EncoderContext::Clock::time_point>) {
        // Recorded before the program is looked for, so a request for a missing tool is on record
        // too.
        if (record) record->push_back({name, arguments});
        const std::filesystem::path program = stagedTool(name);
        // Checked ahead of the start so that a missing codec gives a message of its own, distinct
        // from a failed start.
        if (::access(program.c_str(), X_OK) != 0) throw ZendryError("Required codec " + name + " is unavailable.");
        // Standard output goes to the file the encoder asked for, else to the log. Error output is
        // discarded in both runners.
        return detail::spawn(program, arguments, output ? *output : log);
    };
    context.runTool = [record, log](const std::filesystem::path& program, const EncoderContext::Arguments& arguments,
                                    std::optional<EncoderContext::Clock::time_point>) {
        if (record) record->push_back({program.filename().string(), arguments});
        return detail::spawn(program, arguments, log);
    };
    context.locateCjpegli = [] { return std::optional<std::filesystem::path>(stagedTool("cjpegli")); };
    return context;
}

}  // namespace zendry::routetest
