/*
 * Lets a HEIF decode run outside the reader and carries its result back over a file descriptor.
 * setRunner installs one runner for the process, and decodeRunner gives it to the reader when the
 * request's pixels fit the runner's limit. Bitmaps travel as a fixed head followed by unpadded
 * rows; gain maps as a count, then a type block, an XMP block and a bitmap for each. Reading must
 * follow the writing order exactly, and sizes from the stream are checked before memory is
 * allocated for them.
 */
#include "platform/image/HeifDecoding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/image/heif/HeifDetail.hpp"

namespace zendry::platform::heifdecode {

namespace {

// Never changed once installed: a new runner replaces the whole object, so a decode holding the
// old one keeps a matching runner and limit.
struct Installed {
    Runner runner;
    uint64_t largestHandBack = 0;
};
// Guards only the pointer below; the runner itself is called without the lock.
std::mutex runnerLock;
std::shared_ptr<const Installed> installed;

// The layout ahead of the rows; both sides are the same program.
constexpr char kMagic[8] = {'Z', 'H', 'E', 'I', 'F', 'P', 'X', '1'};
// A gain map's type or XMP packet, and how many maps one file may hand back.
constexpr size_t kLargestBlock = size_t{16} << 20;
constexpr uint32_t kMostGainMaps = 64;
// Sent as raw memory in the machine's own byte order: 8 bytes of magic and four 4-byte integers,
// 24 bytes without padding.
struct Head {
    char magic[8];
    int32_t width;
    int32_t height;
    int32_t components;
    int32_t bitsPerComponent;
};

// A write may take only part of the data, so it goes on from where it stopped. An interrupted call
// is repeated, and a zero return counts as failure, or the loop could spin for ever.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// The stream ending before n bytes is a failure, not a short result. Asking for zero bytes
// succeeds without a read.
bool readAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t done = ::read(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

}  // namespace

uint64_t Request::memoryBudget() const {
    constexpr uint64_t kLibraries = uint64_t{128} << 20;
    // The coded planes (at most 4:4:4, and alpha), then the interleaved image, its copy and its turned copy.
    return kLibraries + 4 * pixelBytes();
}

std::chrono::milliseconds Request::timeBudget() const {
    // A 48-megapixel photograph took 12 s (both of the reader's decodes) on a machine with twice as many
    // busy threads as cores.
    const int64_t megapixels = std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0) / 1'000'000;
    // The division drops fractions: 4000x3000 is 12 megapixels and gets 22 seconds, while a
    // picture under one megapixel gets the base 10.
    return std::chrono::milliseconds(10'000 + 1'000 * megapixels);
}

// Size of one interleaved picture, and the measure both memoryBudget() and decodeRunner() use.
// Negative sides count as zero instead of becoming huge when made unsigned.
uint64_t Request::pixelBytes() const {
    return static_cast<uint64_t>(std::max<int64_t>(width, 0)) * static_cast<uint64_t>(std::max<int64_t>(height, 0)) *
           (alpha ? 4 : 3) * (bitsPerComponent > 8 ? 2 : 1);
}

// An empty runner uninstalls the current one. The new object is built before the lock is taken, so
// the lock covers only the exchange.
void setRunner(Runner runner, uint64_t largestHandBack) {
    std::shared_ptr<const Installed> next =
        runner ? std::make_shared<const Installed>(Installed{std::move(runner), largestHandBack}) : nullptr;
    const std::lock_guard<std::mutex> hold(runnerLock);
    installed = std::move(next);
}

bool writePixels(const Bitmap& image, int fd) {
    Head head{};
    std::memcpy(head.magic, kMagic, sizeof kMagic);
    head.width = image.width;
    head.height = image.height;
    head.components = image.components;
    head.bitsPerComponent = image.bitsPerComponent;
    // The rows go out as one run and the reader assumes no padding, so a padded bitmap is refused
    // here, before a byte is written.
    if (image.isFloat || image.bytesPerRow != static_cast<size_t>(image.width) * image.bytesPerPixel()) return false;
    return writeAll(fd, reinterpret_cast<const uint8_t*>(&head), sizeof head) &&
           writeAll(fd, image.pixels.data(), image.bytesPerRow * static_cast<size_t>(image.height));
}

namespace {

// The head and rows of one bitmap; none for any other layout.
std::optional<Bitmap> readBitmap(int fd) {
    Head head{};
    if (!readAll(fd, reinterpret_cast<uint8_t*>(&head), sizeof head)) return std::nullopt;
    // Everything the allocation depends on is checked first, so a damaged head ends here.
    if (std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 || !decodableSize(head.width, head.height) ||
        head.components < 1 || head.components > 4 || (head.bitsPerComponent != 8 && head.bitsPerComponent != 16))
        return std::nullopt;
    const size_t bytes = static_cast<size_t>(head.width) * static_cast<size_t>(head.height) *
                         static_cast<size_t>(head.components) * static_cast<size_t>(head.bitsPerComponent / 8);
    // The kind of alpha is not sent, only the component count: 2 or 4 means the last one is alpha,
    // and it comes back as straight.
    const bool alpha = head.components == 2 || head.components == 4;
    Bitmap b = Bitmap::make(head.width, head.height, head.components, head.bitsPerComponent,
                            alpha ? AlphaKind::straight : AlphaKind::none, std::nullopt);
    if (!readAll(fd, b.pixels.data(), bytes)) return std::nullopt;
    return b;
}

// Tries to read one more byte, which waits on a pipe until the writer closes its end. A byte or an
// error both give false.
bool atEnd(int fd) {
    uint8_t more = 0;
    ssize_t n;
    while ((n = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
    }
    return n == 0;
}

bool writeBlock(int fd, std::span<const uint8_t> bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    // The size test comes first, so a length cut down to 32 bits is never sent.
    return bytes.size() <= kLargestBlock && writeAll(fd, reinterpret_cast<const uint8_t*>(&n), sizeof n) &&
           writeAll(fd, bytes.data(), bytes.size());
}

std::optional<std::vector<uint8_t>> readBlock(int fd) {
    uint32_t n = 0;
    // A length of zero is valid and gives an empty block, as for a map without XMP.
    if (!readAll(fd, reinterpret_cast<uint8_t*>(&n), sizeof n) || n > kLargestBlock) return std::nullopt;
    std::vector<uint8_t> bytes(n);
    if (!readAll(fd, bytes.data(), n)) return std::nullopt;
    return bytes;
}

}  // namespace

// Bytes left after the rows spoil the result. The end is tested here rather than in readBitmap
// because, among gain maps, another map may follow the rows.
std::optional<Bitmap> readPixels(int fd) {
    std::optional<Bitmap> b = readBitmap(fd);
    if (!b || !atEnd(fd)) return std::nullopt;
    return b;
}

bool writeGainMaps(const std::vector<HEIFGainMap>& maps, int fd) {
    const uint32_t count = static_cast<uint32_t>(maps.size());
    if (!writeAll(fd, reinterpret_cast<const uint8_t*>(&count), sizeof count)) return false;
    for (const HEIFGainMap& m : maps) {
        const std::span<const uint8_t> type(reinterpret_cast<const uint8_t*>(m.type.data()), m.type.size());
        if (!writeBlock(fd, type) || !writeBlock(fd, m.xmp) || !writePixels(m.pixels, fd)) return false;
    }
    return true;
}

std::optional<std::vector<HEIFGainMap>> readGainMaps(int fd) {
    uint32_t count = 0;
    if (!readAll(fd, reinterpret_cast<uint8_t*>(&count), sizeof count) || count > kMostGainMaps) return std::nullopt;
    std::vector<HEIFGainMap> maps;
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<std::vector<uint8_t>> type = readBlock(fd);
        // Each part is read only if the one before it arrived, since after a failure the position
        // in the stream means nothing.
        std::optional<std::vector<uint8_t>> xmp = type ? readBlock(fd) : std::nullopt;
        std::optional<Bitmap> pixels = xmp ? readBitmap(fd) : std::nullopt;
        // The layouts the gain-map reader makes: one grey component, or 8-bit RGBA.
        if (!pixels || !(pixels->components == 1 || (pixels->components == 4 && pixels->bitsPerComponent == 8)))
            return std::nullopt;
        // The stream carries no colour space, so it is set from the component count.
        pixels->colour = pixels->components == 1 ? ColourSpace::grey() : ColourSpace::sRGB();
        maps.push_back(HEIFGainMap{std::string(type->begin(), type->end()), std::move(*pixels), std::move(*xmp)});
    }
    if (!atEnd(fd)) return std::nullopt;
    return maps;
}

}  // namespace zendry::platform::heifdecode

namespace zendry::platform::heif {

// Null tells the caller to decode by itself: either no runner is installed or the pixels exceed
// its limit.
std::shared_ptr<const heifdecode::Runner> decodeRunner(const heifdecode::Request& request) {
    std::shared_ptr<const heifdecode::Installed> current;
    {
        const std::lock_guard<std::mutex> hold(heifdecode::runnerLock);
        current = heifdecode::installed;
    }
    if (!current || request.pixelBytes() > current->largestHandBack) return nullptr;
    // Points at the runner but shares ownership of the whole Installed object, so the runner
    // outlives a setRunner call made during the decode.
    return std::shared_ptr<const heifdecode::Runner>(current, &current->runner);
}

}  // namespace zendry::platform::heif
