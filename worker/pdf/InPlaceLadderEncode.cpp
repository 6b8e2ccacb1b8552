// Re-encoding one ready image: decoded to PNM, lowered to 220 dpi when it is drawn above 300 dpi
// everywhere, encoded by cjpegli at a fixed quality, checked, and kept only when it is smaller.
#include "worker/pdf/InPlaceLadder.hpp"

#include "core/files/PlainFile.hpp"
#include "core/pdf/PDFJPEGHeader.hpp"
#include "core/pdf/PDFNumbers.hpp"
#include "platform/image/Render.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/driver/JPEGToolStatus.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/encoders/EncoderContext.hpp"

#include <cmath>

namespace zendry {

namespace {

// Turns an item the pass marked `ready` into a finished JPEG or a reason why not, moving it
// through scratch files: `item.source` is read, `item.pixels` is created from it, perhaps swapped
// for a smaller picture, and then fed to the encoder. `encodeAndCompare` drives one item and
// `encode` does the work, calling `preparePixels` before `resample`, because resampling reads the
// PNM that the first step wrote. Scratch space is checked before anything is written. An accepted
// result still has an empty `sha256`, which `digestEncoded` fills in later.
constexpr size_t headerBytesExamined = 1'000'000;
// Parallel jobs must not share the runner's codec.log: each child's output is discarded.
const std::filesystem::path discarded = "/dev/null";

// `resample` rebuilds this header to learn where the samples begin, so writer and reader must
// agree byte for byte. For a 4000 by 3000 RGB image it is "P6\n4000 3000\n255\n", 17 bytes.
std::string pnmHeader(int64_t components, int64_t width, int64_t height) {
    return std::string(components == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) +
           "\n255\n";
}

// A new PNM file of the header and the samples; nothing partial is left on failure.
bool writePnm(const std::filesystem::path& path, const std::string& header, std::span<const uint8_t> samples) {
    platform::FileDescriptor fd(platform::createNewFile(path));
    if (!fd.isOpen()) return false;
    bool ok = platform::writeAll(fd.get(), header.data(), header.size()) &&
              platform::writeAll(fd.get(), samples.data(), samples.size());
    // The close comes first in the condition so that it runs even after a failed write, and a
    // failing close counts as a failed write.
    ok = fd.close() && ok;
    if (!ok) removeQuietly(path);
    return ok;
}

}  // namespace

void InPlaceLadder::encodeAndCompare(Item& item) {
    // An item skipped here gets neither a result nor a note.
    if (!item.ready || !(secondsSinceStart() < hardStop_)) return;
    auto encoded = encode(item);
    if (!encoded) {
        if (!item.note) item.note = "could not be encoded";
    } else if (encoded->bytes < item.beat) {
        item.encoded = std::move(encoded);
    } else {
        // A tie loses too: with `beat` at 100,000, an output of exactly 100,000 bytes is deleted
        // and the image stays as it was.
        removeQuietly(encoded->file);
        item.note = "not smaller";
    }
}

std::optional<InPlaceLadder::Encoded> InPlaceLadder::encode(Item& item) {
    const auto& candidate = item.candidate;
    using pdfnumbers::saturatingProduct;
    using pdfnumbers::saturatingSum;
    // Room for two full sets of samples plus twice the stored bytes: a 4000 by 3000 RGB image
    // stored in 5,000,000 bytes needs 72,000,000 + 10,000,000 = 82,000,000. The saturating
    // arithmetic keeps huge declared sides from wrapping round to a small number that would pass
    // the check below.
    const int64_t need = saturatingSum(
        saturatingProduct(2, saturatingProduct(saturatingProduct(candidate.width, candidate.height), candidate.components)),
        saturatingProduct(2, candidate.storedBytes));
    if (scratchCap() < saturatingSum(scratchUsed(), need)) {
        // Encoding jobs may run side by side, so the shared flag is set under the lock.
        std::lock_guard guard(lock_);
        diskStopped_ = true;
        return std::nullopt;
    }
    if (!preparePixels(item)) return std::nullopt;
    std::optional<Encoded> result;
    try {
        int64_t w = candidate.width, h = candidate.height;
        const double dpi = item.lowestDPI();
        // The lowest resolution decides, so an image drawn small on one page and large on another
        // is judged by the large drawing. At 440 dpi the scale is 220 / 440 = 0.5, and 4000 by
        // 3000 becomes 2000 by 1500.
        if (dpi > resampleAbove) {
            const double s = resampleTo / dpi;
            const auto side = [&](int64_t n) {
                // Rounding up keeps the result from falling below the target: at 600 dpi a side of
                // 1000 gives 366.67, hence 367. The floor of 1 rules out an empty side.
                return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(s * static_cast<double>(n))));
            };
            const int64_t w2 = side(w), h2 = side(h);
            // Both sides must shrink, so an image one pixel high keeps its size. `w` and `h`
            // change only after `resample` succeeds, because the encoded header is later compared
            // with them and must match the pixels really encoded.
            if (w2 < w && h2 < h && resample(item, w2, h2)) {
                item.resampledTo = resampleTo;
                w = w2;
                h = h2;
            }
        }
        const int q = candidate.kind == PDFImageCandidate::Kind::dct ? 80 : 82;
        // The name is built from the item's own pixel file, so parallel jobs don't collide:
        // "ladder-pixels-7.pnm" at quality 80 gives "ladder-ladder-pixels-7-q80.jpg".
        const auto out = job_.scratch() / ("ladder-" + item.pixels.stem().string() + "-q" + std::to_string(q) + ".jpg");
        removeQuietly(out);
        std::vector<std::string> arguments{item.pixels.string(), out.string(), "--quiet", "-q", std::to_string(q)};
        if (candidate.components == 3) arguments.push_back("--chroma_subsampling=" + item.sampling);
        int status = -1;
        try {
            status = toolStatus(job_.runTool(cjpegli_, arguments, discarded));
        } catch (...) {
            status = -1;
        }
        const auto bytes = status == 0 ? plainfile::readBytes(out, plainfile::noLimit) : std::nullopt;
        if (bytes && !bytes->empty()) {
            const auto header = PDFJPEGHeader::parse(std::span(*bytes).first(std::min(bytes->size(), headerBytesExamined)));
            // A zero exit status is not enough: the size and component count in the JPEG itself
            // must be the ones expected, since `Encoded` passes them on as the replacement's
            // dimensions.
            if (header && header->width == w && header->height == h && header->components == candidate.components) {
                // The digest is taken on the driver's thread once the batch's jobs have ended (digestEncoded).
                result = Encoded{out, static_cast<int64_t>(bytes->size()), "", w, h};
            }
        }
    } catch (...) {
        // Exceptions end here as "no result", so the pixel file below is removed after a failure
        // as well.
        result.reset();
    }
    removeQuietly(item.pixels);
    return result;
}

// A JPEG source has to be decoded by djpeg, while other sources already hold raw samples and only
// need a PNM header in front.
bool InPlaceLadder::preparePixels(Item& item) {
    const auto& candidate = item.candidate;
    if (candidate.kind == PDFImageCandidate::Kind::dct) {
        try {
            const auto djpeg = locateTool("djpeg");
            const int status =
                toolStatus(job_.runTool(djpeg, {"-outfile", item.pixels.string(), item.source.string()}, discarded));
            return jpegtoolstatus::succeeded(status, item.source);
        } catch (...) {
            return false;
        }
    }
    const auto samples = plainfile::readBytes(item.source, plainfile::noLimit);
    const int64_t expected = pdfnumbers::saturatingProduct(
        pdfnumbers::saturatingProduct(candidate.width, candidate.height), candidate.components);
    // The header promises width × height × components bytes, so a source of any other length is
    // refused instead of being written under a false size.
    if (!samples || static_cast<int64_t>(samples->size()) != expected) return false;
    return writePnm(item.pixels, pnmHeader(candidate.components, candidate.width, candidate.height), *samples);
}

bool InPlaceLadder::resample(Item& item, int64_t width, int64_t height) {
    const auto& candidate = item.candidate;
    const int64_t components = candidate.components;
    const auto file = plainfile::readBytes(item.pixels, plainfile::noLimit);
    if (!file) return false;
    const std::string header = pnmHeader(components, candidate.width, candidate.height);
    const int64_t samples = candidate.width * candidate.height * components;
    // This holds only if the PNM has exactly the header rebuilt above. A decoder that wrote a
    // header of another length makes the function return false, and the image is encoded at full
    // size.
    if (static_cast<int64_t>(file->size()) != static_cast<int64_t>(header.size()) + samples) return false;
    platform::AreaAverager averager(static_cast<int>(candidate.width), static_cast<int>(candidate.height),
                                    static_cast<int>(width), static_cast<int>(height), static_cast<int>(components));
    const size_t rowBytes = static_cast<size_t>(candidate.width * components);
    for (int64_t row = 0; row < candidate.height; ++row)
        averager.addRow(file->data() + header.size() + static_cast<size_t>(row) * rowBytes);
    const auto resampled = averager.take();
    if (static_cast<int64_t>(resampled.size()) != width * height * components) return false;
    // Written aside first, so that a failed write leaves the full-size pixels to encode.
    auto aside = item.pixels;
    aside += ".resampled";
    if (!writePnm(aside, pnmHeader(components, width, height), resampled)) return false;
    std::error_code error;
    // Both names lie in the same folder, so the rename replaces the full-size pixels in one step
    // and `item.pixels` never names a half-written picture.
    std::filesystem::rename(aside, item.pixels, error);
    if (error) removeQuietly(aside);
    return !error;
}

}  // namespace zendry
