/*
 * Opens an image from a mapped file or from bytes in memory, finds its type through the format
 * table and passes questions on to the matching decoder. Both factories fill a Storage first,
 * match its bytes, and only then construct the source, whose decoder is made from a view of that
 * storage. The image count and the properties are asked for once, on first use, and kept; pixels
 * are decoded anew on each call. Const methods fill those caches without a lock, so threads that
 * share a source must synchronise.
 */
#include "platform/image/ImageSource.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/image/ImageFormatTable.hpp"
#include "platform/image/Render.hpp"
#include "platform/process/FileDescriptor.hpp"

namespace zendry::platform {

// The file's bytes: a read-only mapping of the file, or bytes handed over in memory.
struct ImageSource::Storage {
    // Filled only by fromBytes; bytes() falls back to it when nothing is mapped.
    std::vector<uint8_t> owned;
    void* mapped = nullptr;
    size_t mappedSize = 0;
    ~Storage() {
        // A piece at a time: a thread that maps memory meanwhile (a tool being started while a large file
        // is let go of on another thread) then waits for one piece at the most.
        constexpr size_t kPieceBytes = size_t{1} << 20;
        auto* at = static_cast<uint8_t*>(mapped);
        // The last piece is what remains: 2.5 MiB go as 1, 1 and 0.5 MiB. With nothing mapped the
        // size is 0 and the loop does not run.
        for (size_t done = 0; done < mappedSize; done += kPieceBytes)
            munmap(at + done, std::min(kPieceBytes, mappedSize - done));
    }
    std::span<const uint8_t> bytes() const {
        if (mapped) return {static_cast<const uint8_t*>(mapped), mappedSize};
        return owned;
    }
};

std::optional<std::string> cicpProfileName(const Cicp& c) {
    if (c.transfer == 13 && (c.primaries == 1 || c.primaries == 2)) return std::string(kSRGBProfileName);
    if (c.transfer == 13 && c.primaries == 12) return std::string("Display P3");
    // PQ and HLG must be tested before the plain BT.2020 case below, which takes any other
    // transfer with these primaries.
    if (c.primaries == 9 && c.transfer == 16) return std::string("ITU-R BT.2100 PQ");
    if (c.primaries == 9 && c.transfer == 18) return std::string("ITU-R BT.2100 HLG");
    if (c.primaries == 9) return std::string("ITU-R BT.2020");
    if (c.primaries == 1 && (c.transfer == 1 || c.transfer == 6)) return std::string("ITU-R BT.709");
    return std::nullopt;
}

std::optional<std::string> profileNameOf(const ColourSpace& colour) {
    // ICC data goes before CICP. An unreadable description gives an empty string rather than none,
    // which keeps a tagged image distinct from an untagged one.
    if (!colour.icc.empty()) return iccDescription(colour.icc).value_or(std::string());
    if (colour.cicp) return cicpProfileName(*colour.cicp);
    return std::nullopt;
}

int uprightOrientation(const std::optional<int>& stored) {
    if (!stored || *stored < 1 || *stored > 8) return 1;
    return *stored;
}

ImageSource::ImageSource(std::shared_ptr<Storage> storage, std::string_view type)
    : storage_(std::move(storage)), type_(type) {
    // The factory gets a view of the bytes, so they must stay in place while the decoder lives. On
    // destruction decoder_ goes before storage_, being declared after it.
    for (const FormatEntry& e : kFormatTable)
        if (e.typeIdentifier == type) decoder_ = e.make(storage_->bytes());
}

ImageSource::ImageSource(ImageSource&&) noexcept = default;
ImageSource& ImageSource::operator=(ImageSource&&) noexcept = default;
ImageSource::~ImageSource() = default;

std::optional<ImageSource> ImageSource::open(const std::filesystem::path& path) {
    // Non-blocking: a FIFO or device under an image's name is refused at once, not waited on.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen()) return std::nullopt;
    struct stat st {};
    // Empty files are turned away here, as mmap refuses a length of 0.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
    auto storage = std::make_shared<Storage>();
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    // A mapping stays valid after its descriptor is closed.
    fd.close();
    if (p == MAP_FAILED) return std::nullopt;
    storage->mapped = p;
    storage->mappedSize = static_cast<size_t>(st.st_size);
    // The first match wins. The return ends the loop at once, so the pointer moved from is not
    // read again.
    for (const FormatEntry& e : kFormatTable)
        if (e.matches(storage->bytes())) return ImageSource(std::move(storage), e.typeIdentifier);
    return std::nullopt;
}

std::optional<ImageSource> ImageSource::fromBytes(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    auto storage = std::make_shared<Storage>();
    storage->owned = std::move(bytes);
    for (const FormatEntry& e : kFormatTable)
        if (e.matches(storage->bytes())) return ImageSource(std::move(storage), e.typeIdentifier);
    return std::nullopt;
}

int ImageSource::imageCount() const {
    if (!count_) count_ = decoder_ ? decoder_->imageCount() : 0;
    return *count_;
}

const ImageProperties& ImageSource::properties() const {
    // Without a decoder or an image the defaults are kept, so callers always get a valid
    // reference.
    if (!properties_) properties_ = decoder_ && imageCount() > 0 ? decoder_->properties() : ImageProperties{};
    return *properties_;
}

std::optional<Bitmap> ImageSource::createImage() const {
    if (!decoder_ || imageCount() < 1) return std::nullopt;
    return decoder_->decode();
}

std::optional<Bitmap> ImageSource::createThumbnail(int maxPixelSize) const {
    if (!decoder_ || imageCount() < 1) return std::nullopt;
    // The reduced image may still be larger than asked for; thumbnail() does the final scaling,
    // the turn and the conversion to sRGB.
    std::optional<Bitmap> image = decoder_->decodeReduced(maxPixelSize);
    if (!image) return std::nullopt;
    return thumbnail(*image, uprightOrientation(properties().orientation), maxPixelSize);
}

bool ImageSource::thumbnailDecodesInFull(int maxPixelSize) const {
    if (!decoder_ || imageCount() < 1) return false;
    const auto reduced = decoder_->reducedSize(maxPixelSize);
    const ImageProperties& p = properties();
    // Unknown sizes count as a full decode. Otherwise areas are compared: 1000 × 750 against a
    // stored 4000 × 3000 is 750,000 to 12,000,000 pixels, so the answer is false.
    return !reduced || !p.pixelWidth || !p.pixelHeight || reduced->first * reduced->second >= *p.pixelWidth * *p.pixelHeight;
}

bool ImageSource::hasGainMap() const { return decoder_ && decoder_->hasGainMap(); }

std::string ImageSource::libraryVersion() const { return decoder_ ? decoder_->libraryVersion() : std::string(); }

std::span<const uint8_t> ImageSource::bytes() const { return storage_->bytes(); }

}  // namespace zendry::platform
