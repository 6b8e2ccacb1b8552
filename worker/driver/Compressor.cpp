/*
 * Holds what the steps of one run share and gives them common ways to report progress, keep to the
 * time limit, read the copied source and start tools. Construction fixes the start time and opens
 * the scratch folder; the paths, the progress file and the deadline follow from those. The two
 * source checks work on the copy in the scratch folder, so that copy has to be there before they
 * are called. They answer by throwing the sentence the user sees.
 */
#include "worker/driver/Compressor.hpp"

#include "base/ZendryError.hpp"
#include "core/files/PathName.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/driver/ToolLookup.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace zendry {

namespace {

// The name of the one-line progress file that the application reads.
constexpr const char* progressFileName = "progress";

// The fraction clamped to 0…1 with three decimals and a line feed.
std::string progressLine(double fraction) {
    // Written as a negated comparison so that NaN also becomes 0; a plain test for less than zero
    // would let it through. 0.12345 gives "0.123".
    if (!(fraction >= 0)) fraction = 0;
    fraction = std::min(fraction, 1.0);
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), fraction, std::chars_format::fixed, 3).ptr;
    return std::string(text.data(), end) + "\n";
}

// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The bytes 00 00 05 00 give 1280.
uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

// The scratch folder is opened from the member request, as the parameter has been moved from by
// then, so request must be declared before it. The shared pointers let copies of a Compressor use
// the same run state, budget and folder.
Compressor::Compressor(WorkerRequest request_)
    : request(std::move(request_)),
      started(Clock::now()),
      runState(std::make_shared<RunState>()),
      detailBudget(std::make_shared<DetailBudget>(DetailBudget::fresh())),
      scratchFolder(std::make_shared<const ScratchFolder>(request.scratch)) {}

std::filesystem::path Compressor::sourceCopyURL() const {
    return scratch() / ("source-copy." + pathExtension(request.input));
}

// Counted from construction, so calling it later gives no extra time.
Compressor::Clock::time_point Compressor::routeDeadline() const {
    return started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(requestTimeBudget()));
}

// The result is dropped on purpose: a progress line that cannot be written does not stop the run.
// The atomic write keeps the reader from seeing half a line.
void Compressor::writeProgress(double fraction) const {
    (void)scratchFolder->writeAtomically(progressFileName, progressLine(fraction));
}

// Has no normal return: it ends with the error for a failed opening, a PNG side over the limit, or
// unknown dimensions.
void Compressor::sourceDimensions() const {
    const std::filesystem::path copy = sourceCopyURL();
    // A symbolic link in the copy's place is refused, and opening a FIFO there does not block.
    platform::FileDescriptor fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen()) throw PlatformError::file(errno, "opened", copy.filename().string());
    std::array<unsigned char, 24> head{};
    size_t got = 0;
    // A read may give fewer bytes than asked, so it repeats until the header is full. A short file
    // or a read error leaves got below 24 and ends in the unknown-dimensions sentence.
    while (got < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    fd.close();
    static constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The longest side the image layer opens, which the sentence names.
    constexpr int64_t sideLimit = platform::kMaxSide;
    if (got == head.size() && std::equal(signature.begin(), signature.end(), head.begin())) {
        // A PNG has 8 signature bytes, then the first chunk's length and type, so its width starts
        // at 16 and its height at 20.
        const int64_t width = bigEndian32(head.data() + 16);
        const int64_t height = bigEndian32(head.data() + 20);
        if (std::max(width, height) > sideLimit) throw ZendryError(refusals::beyondMacOSSide(width, height, sideLimit));
    }
    throw ZendryError(refusals::unknownDimensions());
}

// Decodes the whole copy and throws away the pixels, so damage behind an intact header is found
// too. The decode gets 8 seconds, or less when the run's own deadline comes first.
void Compressor::checkJPEGDecodes() const {
    const auto djpeg = locateTool("djpeg");
    const auto deadline = std::min(routeDeadline(), Clock::now() + std::chrono::seconds(8));
    const std::filesystem::path copy = sourceCopyURL();
    const int status =
        toolStatus(runTool(djpeg, {"-outfile", "/dev/null", copy.string()}, std::nullopt, false, deadline));
    // A decoder that crashes on the file has found it damaged as surely as one that says so.
    if (status == -1 || (status > 0 && !jpegtoolstatus::succeeded(status, copy)))
        throw ZendryError(refusals::damaged("JPEG"));
}

// qpdf normally ends with a status of its own when it only has warnings; this option turns that
// into 0, so a repaired file does not look like a failure.
std::vector<std::string> qpdfArguments(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--warning-exit-0");
    return arguments;
}

// Hands back how the child ended without judging it, so the caller has to check the status. Only
// qpdf has its arguments changed.
platform::ChildEnd Compressor::runNamedTool(const std::string& name, std::vector<std::string> arguments,
                                            const std::optional<std::filesystem::path>& output, bool append,
                                            std::optional<Clock::time_point> deadline) const {
    const auto executable = locateTool(name);
    if (name == "qpdf") arguments = qpdfArguments(std::move(arguments));
    return runTool(executable, arguments, output, append, deadline, std::nullopt);
}

}  // namespace zendry
