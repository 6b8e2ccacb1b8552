// A developer mode: one JPEG re-encoded at quality 90 and 4:4:4 by a cjpegli named on the command line.
#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "platform/image/Render.hpp"
#include "platform/process/ChildProcess.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/driver/WorkerEntry.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/lab/LabFiles.hpp"

namespace zendry {
namespace {

// cjpegli with both output streams in the log and the worker's own environment (the developer's build
// may need its library paths), waited for without a deadline; the worker's watch still ends the group.
int runCjpegli(const std::filesystem::path& cjpegli, const std::vector<std::string>& arguments,
               const std::filesystem::path& log) {
    platform::SpawnOptions options;
    options.executable = cjpegli;
    options.arguments.push_back(cjpegli.string());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = platform::currentEnvironment();
    options.newProcessGroup = false;
    options.logFile = log;
    const auto started = platform::ChildProcess::start(options);
    if (!started.child) throw ZendryError(ErrorCode::toolStartFailed, "cjpegli");
    const platform::ChildEnd end = started.child->collect();
    if (end.kind == platform::ChildEnd::Kind::lost) throw ZendryError(ErrorCode::codecExited);
    return end.kind == platform::ChildEnd::Kind::exited ? end.code : -1;
}

}  // namespace

WorkerResult jpegliPrototype(Compressor& compressor, const std::filesystem::path& cjpegli) {
    // The given encoder only: no lookup beside the worker or in the environment.
    if (!toollookup::isProgram(cjpegli)) throw ZendryError(ErrorCode::codecUnavailable, "cjpegli");
    const std::filesystem::path input = compressor.request.input;
    const int64_t originalBytes = fileSize(input);
    const std::filesystem::path copy = compressor.sourceCopyURL();
    labfiles::copyPrivately(input, copy);

    const platform::ImageSource source = openImageSource(copy);
    if (source.typeIdentifier() != "public.jpeg") throw ZendryError(ErrorCode::jpegliNeedsOneFrameJPEG);
    const auto image = source.createImage();
    if (!image) throw ZendryError("This file is not a supported image, or its image data could not be decoded.");
    const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
    const auto pixels = platform::convertPixels(*image, {4, platform::AlphaKind::premultiplied, 8}, &srgb);
    if (!pixels) throw ZendryError(ErrorCode::encoderPixelsStagingFailed);

    const std::filesystem::path ppm = compressor.scratch() / "jpegli-source.ppm";
    const std::filesystem::path output = compressor.scratch() / "result.jpg";
    stagePPM(pixels->data(), pixels->size(), image->width, image->height, ppm);
    const int status = runCjpegli(cjpegli, {ppm.string(), output.string(), "--chroma_subsampling=444", "-q", "90"},
                                  compressor.scratch() / "jpegli.log");
    removeQuietly(ppm);

    std::error_code error;
    const auto made = std::filesystem::file_size(output, error);
    if (status != 0 || error || made < 1) throw ZendryError(ErrorCode::jpegEncodingFailed);
    // Reported whatever its size: this mode tries an encoder, it does not decide what to keep.
    return WorkerResult::make(Outcome::ready, "jpegli prototype 4:4:4", originalBytes, fileSize(output),
                              output.filename().string());
}

}  // namespace zendry
