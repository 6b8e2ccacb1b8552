#pragma once
// Real images made here, the staged programs run as the worker runs them, and the worker program
// itself run over a request.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/jobs/WorkerResult.hpp"
#include "platform/image/Bitmap.hpp"
#include "tests/helpers/FileBytes.hpp"
#include "tests/helpers/TempFolder.hpp"
#include "worker/routes/EncoderContext.hpp"

namespace zendry::routetest {

using testsupport::TempFolder;

// Smooth gradients with fine noise, so that lossy encoders have real work; alpha ramps when asked.
platform::Bitmap photo(int width, int height, bool alpha);
// A few flat shapes: a palette holds them exactly; transparent corners when asked.
platform::Bitmap drawing(int width, int height, bool alpha);
// One grey component.
platform::Bitmap greyPhoto(int width, int height);

void savePNG(const platform::Bitmap& image, const std::filesystem::path& file);
// The staged program of that name.
std::filesystem::path stagedTool(const std::string& name);
// Runs a staged program, both output streams discarded; its exit status, or -1 for a signal.
int runStaged(const std::string& name, const std::vector<std::string>& arguments);
// Runs a staged program, throwing when it fails.
void make(const std::string& name, const std::vector<std::string>& arguments);

// RGBA, 8 bits a component, straight alpha, in the file's own colours (no colour conversion).
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const Pixels&) const = default;
};
Pixels decode(const std::filesystem::path& file);
// The pixels of a JPEG as djpeg decodes them (the PPM bytes).
std::string djpegPixels(const std::filesystem::path& jpeg);
// Width and height of image 0 of a file, as its header says.
std::pair<int64_t, int64_t> sizeOf(const std::filesystem::path& file);

// One worker run over a source file, with a scratch folder of its own.
struct WorkerRun {
    WorkerResult result;
    std::set<std::string> scratchFiles;
    std::filesystem::path scratch;
    std::filesystem::path artifact() const { return scratch / result.artifact.value_or(""); }
};
// Spawns the staged worker with request.json and result.json in `scratch` (which must exist, 0700).
WorkerRun runWorker(const std::filesystem::path& source, const std::filesystem::path& scratch,
                    const std::vector<std::string>& environment = {});

// An encoder context over a scratch folder whose runner starts the staged programs for real, by name,
// under the worker's rules; `spy` sees every run first and may answer it in place of the program.
struct RecordedRun {
    std::string program;
    std::vector<std::string> arguments;
};
EncoderContext stagedContext(const std::filesystem::path& scratch, const std::filesystem::path& workingCopy,
                             std::vector<RecordedRun>* record = nullptr);

using testing::slurp;

}  // namespace zendry::routetest
