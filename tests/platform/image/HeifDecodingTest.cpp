/*
 * Checks how decoded HEIF pixels travel through a file: what writePixels and writeGainMaps store
 * must come back unchanged from readPixels and readGainMaps, and a file of the wrong length must
 * give nothing. The last test goes through ImageSource with a runner installed, which receives the
 * decode request, writes a bitmap to a file in the test's folder and hands the opened descriptor
 * to the reader it was given. The runner is global state, so it is installed through a scope that
 * clears it again.
 */
#include "platform/image/HeifDecoding.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "TestImageWriters.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/process/FileDescriptor.hpp"

namespace zendry::platform {
namespace {

using namespace testimages;

// The runner while a test holds it; none again afterwards.
struct RunnerScope {
    explicit RunnerScope(heifdecode::Runner runner) { heifdecode::setRunner(std::move(runner), uint64_t{1} << 30); }
    // This also runs when a fatal assertion returns early from a test, so no later decode calls a
    // lambda whose captured locals are gone.
    ~RunnerScope() { heifdecode::setRunner(nullptr); }
};

// Copies whole rows of bytesPerRow bytes, so two bitmaps compare equal only when their strides
// agree as well as their samples.
std::vector<uint8_t> pixelsOf(const Bitmap& b) {
    return std::vector<uint8_t>(b.pixels.data(), b.pixels.data() + b.bytesPerRow * size_t(b.height));
}

// The bitmap as a child writes it, handed to the reader from its start.
bool handBack(const std::filesystem::path& dir, const Bitmap& image, const heifdecode::Reader& take) {
    const std::filesystem::path file = dir / "handed-back.pixels";
    {
        // The writing descriptor ends with this block. Opening the file anew then gives the reader
        // an offset of 0 instead of one left behind the last byte written.
        const FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        EXPECT_TRUE(heifdecode::writePixels(image, out.get()));
    }
    const FileDescriptor in(::open(file.c_str(), O_RDONLY));
    return take(in.get());
}

TEST(HeifDecoding, TheChildsPixelsComeBackOnlyWhole) {
    TempDir dir;
    Bitmap image = bitmapOf(5, 3, 4, pattern(5, 3, 4), AlphaKind::straight);
    const std::filesystem::path file = dir / "decoded.pixels";
    {
        const FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(heifdecode::writePixels(image, fd.get()));
    }
    const auto read = [](const std::filesystem::path& f) {
        const FileDescriptor in(::open(f.c_str(), O_RDONLY));
        if (!in.isOpen()) return std::optional<Bitmap>();
        return heifdecode::readPixels(in.get());
    };
    const std::optional<Bitmap> back = read(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->components, 4);
    EXPECT_EQ(back->alpha, AlphaKind::straight);
    EXPECT_EQ(pixelsOf(*back), pixelsOf(image));

    // A child stopped while it wrote, or one that wrote more than its image.
    const std::vector<uint8_t> whole = readFile(file);
    // With one byte missing nearly every sample is there, yet the answer must still be no image
    // rather than a partly filled one.
    for (const size_t size : {whole.size() - 1, size_t{10}, size_t{0}}) {
        writeFile(file, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_FALSE(read(file)) << size;
    }
    std::vector<uint8_t> longer = whole;
    longer.push_back(0);
    writeFile(file, longer);
    EXPECT_FALSE(read(file));
}

TEST(HeifDecoding, GainMapsComeBackWithTheirTypesMetadataAndColourSpaces) {
    TempDir dir;
    const std::vector<uint8_t> xmp = {'<', 'x', '/', '>'};
    std::vector<HEIFGainMap> maps;
    // The two maps differ in type, size, components, alpha and in having XMP at all, so a field
    // mixed up between entries would show.
    maps.push_back(HEIFGainMap{kHEIFGainMapType, bitmapOf(4, 3, 1, pattern(4, 3, 1), AlphaKind::none), xmp});
    maps.push_back(HEIFGainMap{"urn:other", bitmapOf(2, 2, 4, pattern(2, 2, 4), AlphaKind::straight), {}});
    maps[0].pixels.colour = ColourSpace::grey();
    maps[1].pixels.colour = ColourSpace::sRGB();
    const std::filesystem::path file = dir / "maps.pixels";
    {
        const FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(heifdecode::writeGainMaps(maps, out.get()));
    }
    const std::vector<uint8_t> whole = readFile(file);
    const auto read = [&](const std::vector<uint8_t>& bytes) {
        // Overwrites the file that whole was read from, so whole has to be taken before the first
        // call.
        writeFile(file, bytes);
        const FileDescriptor in(::open(file.c_str(), O_RDONLY));
        return heifdecode::readGainMaps(in.get());
    };
    const auto back = read(whole);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*back)[i].type, maps[i].type);
        EXPECT_EQ((*back)[i].xmp, maps[i].xmp);
        EXPECT_EQ((*back)[i].pixels.colour, maps[i].pixels.colour);
        EXPECT_EQ((*back)[i].pixels.alpha, maps[i].pixels.alpha);
        EXPECT_EQ(pixelsOf((*back)[i].pixels), pixelsOf(maps[i].pixels));
    }
    // One byte missing from the end fails the whole set, not just the last map.
    EXPECT_FALSE(read(std::vector<uint8_t>(whole.begin(), whole.end() - 1)));
}

TEST(HeifDecoding, TheReaderHandsItsDecodeToTheRunnerAndTakesOnlyWhatTheHeaderAllows) {
    TempDir dir;
    const Bitmap picture = bitmapOf(32, 24, 3, pattern(32, 24, 3), AlphaKind::none);
    ASSERT_EQ(writeHEIC(picture, dir / "x.heic", 0.9), EncodeStatus::written);
    const std::optional<ImageSource> source = ImageSource::open(dir / "x.heic");
    ASSERT_TRUE(source);
    // Decoded before a runner is set. HEIC is lossy, so this result, not picture, serves both as
    // the child's answer and as the image expected back.
    const std::optional<Bitmap> here = source->createImage();
    ASSERT_TRUE(here);

    std::optional<heifdecode::Request> asked;
    std::optional<Bitmap> handedBack;
    {
        // The runner stands for the child: it decodes in this process without itself.
        RunnerScope scope([&](const heifdecode::Request& request, const heifdecode::Reader& take) {
            asked = request;
            return handBack(dir.path, *here, take);
        });
        handedBack = source->createImage();
    }
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->width, 32);
    EXPECT_EQ(asked->height, 24);
    EXPECT_EQ(asked->bitsPerComponent, 8);
    EXPECT_FALSE(asked->alpha);
    EXPECT_EQ(asked->file.size(), source->bytes().size());
    ASSERT_TRUE(handedBack);
    EXPECT_EQ(pixelsOf(*handedBack), pixelsOf(*here));
    EXPECT_EQ(handedBack->colour, here->colour) << "the colour space comes from the header";

    // More pixels than the header declares, another layout, or a failed child: no decode.
    std::vector<std::optional<Bitmap>> wrong;
    // The header declares 32 × 24, three components, 8 bits. These have twice the width, a fourth
    // component and 16-bit samples in turn; for the last, without a value, the runner returns
    // false and never calls the reader.
    wrong.push_back(bitmapOf(64, 24, 3, pattern(64, 24, 3), AlphaKind::none));
    wrong.push_back(bitmapOf(32, 24, 4, pattern(32, 24, 4), AlphaKind::straight));
    wrong.push_back(Bitmap::make(32, 24, 3, 16, AlphaKind::none, std::nullopt));
    wrong.push_back(std::nullopt);
    for (size_t i = 0; i < wrong.size(); ++i) {
        RunnerScope scope([&](const heifdecode::Request&, const heifdecode::Reader& take) {
            return wrong[i] && handBack(dir.path, *wrong[i], take);
        });
        EXPECT_FALSE(source->createImage()) << i;
    }
    // Without a runner the decode is this process's own again.
    EXPECT_TRUE(source->createImage());
}

}  // namespace
}  // namespace zendry::platform
