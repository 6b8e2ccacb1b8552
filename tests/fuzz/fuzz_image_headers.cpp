// Any bytes given to the image layer: sniffing, header reading and (for small declared sizes) decoding of hostile image bytes,
// and the same bytes as a HEIF decoding child's output, which the worker reads back.
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "base/ZendryError.hpp"
#include "platform/image/Exif.hpp"
#include "platform/image/HeifDecoding.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/JpegWarnings.hpp"
#include "platform/image/Sniff.hpp"
#include "platform/image/heif/HeifBoxes.hpp"
#include "platform/process/FileDescriptor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zendry::platform;
    const std::span<const uint8_t> bytes(data, size);
    (void)sniffTypeIdentifier(bytes);
    (void)exifOrientation(bytes);
    (void)heif::readBoxFacts(bytes);
    if (const FileDescriptor memory(memfd_create("handed-back", MFD_CLOEXEC)); memory.isOpen()) {
        const int fd = memory.get();
        if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
            ::lseek(fd, 0, SEEK_SET);
            (void)heifdecode::readPixels(fd);
            ::lseek(fd, 0, SEEK_SET);
            (void)heifdecode::readGainMaps(fd);
        }
    }
    try {
        std::optional<ImageSource> source = ImageSource::fromBytes(std::vector<uint8_t>(data, data + size));
        if (!source) return 0;
        (void)source->imageCount();
        const ImageProperties& p = source->properties();
        (void)source->hasGainMap();
        // Decoding is bounded by the layer's own ceilings; small images keep the runs fast.
        if (p.pixelWidth && p.pixelHeight && *p.pixelWidth * *p.pixelHeight <= 1 << 20) {
            (void)source->createImage();
            // The warning watch of a whole decode, as the worker runs it after djpeg or jpegtran warned.
            if (source->typeIdentifier() == "public.jpeg")
                (void)jpegDecodesWhole(bytes, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        }
    } catch (const zendry::ZendryError&) {
    }
    return 0;
}
