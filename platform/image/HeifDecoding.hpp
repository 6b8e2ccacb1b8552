#pragma once
// A HEIF decode handed to another process. The HEVC decoder inside libheif allocates for whatever its
// parameter sets say, and no header check or limit of libheif's reaches those allocations: a process that
// must not be taken down by one file installs a runner, which decodes in a child under a memory ceiling and
// a deadline scaled from the declared size, and the HEIF reader hands it every decode of a primary image
// and of its gain maps.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/GainMapImage.hpp"

namespace zendry::platform::heifdecode {

// What the child decodes: the primary image (ImageSource::createImage) or its gain maps (heifGainMaps).
enum class Part { primary, gainMaps };

// One decode: the file, and the primary image's declared size and output samples.
struct Request {
    std::span<const uint8_t> file;
    int64_t width = 0;
    int64_t height = 0;
    int bitsPerComponent = 8;  // of the decoded samples: 8, or 16 for deeper ones
    bool alpha = false;
    Part part = Part::primary;

    // The bytes of the decoded pixels, as the child hands them back at most.
    uint64_t pixelBytes() const;
    // What a sound decode of this size takes at most in the child: the libraries, the decoder's threads and
    // tables, the coded planes, the converted image, its copy and its turned copy.
    uint64_t memoryBudget() const;
    // A sound decode of this size ends well within this, on a busy machine too.
    std::chrono::milliseconds timeBudget() const;
};

// Reads the child's whole output from a descriptor; false when it is not what the child writes.
using Reader = std::function<bool(int fd)>;
// Runs the decode in a child and hands its output to the reader: false when the child failed or was
// stopped, else what the reader gave. It may throw for failures of its own (no child could start).
using Runner = std::function<bool(const Request&, const Reader&)>;

// Installs the runner for this whole process (none: decode in this process again). A decode whose pixels
// would be more than `largestHandBack` bytes (more than the child may write) stays in this process.
void setRunner(Runner runner, uint64_t largestHandBack = 0);

// The child's side, in the form the reads below take: false when a write fails.
bool writePixels(const Bitmap& image, int fd);
bool writeGainMaps(const std::vector<HEIFGainMap>& maps, int fd);
// The parent's side: exactly one bitmap, with no colour space (the caller has it from the header), or the
// gain maps in their colour spaces; none unless the descriptor holds exactly that, whole, in a layout the
// HEIF reader makes.
std::optional<Bitmap> readPixels(int fd);
std::optional<std::vector<HEIFGainMap>> readGainMaps(int fd);

}  // namespace zendry::platform::heifdecode
