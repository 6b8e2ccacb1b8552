// The staged decodes over real files, with the staged decoders run by the worker's own runner.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/ZendryError.hpp"
#include "platform/image/ColourSpace.hpp"
#include "tests/worker/driver/ScratchFixture.hpp"
#include "tests/worker/image/ConversionImages.hpp"
#include "worker/image/StagedDecode.hpp"

namespace zendry {
namespace {

using namespace conversiontest;

// The tests write their working copies straight into dir_, under the names a Compressor expects,
// and then call the staging functions without starting the whole worker.
class StagedDecode : public testing::ScratchFixture {
protected:
    void SetUp() override {
        ScratchFixture::SetUp();
        // The test program has no heif-dec beside it: the variable names the staged one.
        ::setenv("ZENDRY_HEIF_DEC", (std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "heif-dec").c_str(), 1);
    }
    // The variable belongs to the whole process, so it is removed again, or later tests in this
    // program would inherit the staged decoder.
    void TearDown() override {
        ::unsetenv("ZENDRY_HEIF_DEC");
        ScratchFixture::TearDown();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    // The shape of a source image as the route reads it: only its size and colours count here.
    static platform::Bitmap shaped(int width, int height) { return photo(width, height); }
};

TEST_F(StagedDecode, HEICIsCheckedAgainstItsUprightSize) {
    // The file itself is 48 × 32. Orientation and source size are passed as arguments below, so
    // one file serves both the right and the wrong case.
    saveHEIC(photo(48, 32), dir_ / "source-copy.heic");
    const Compressor run = compressor("photo.heic");

    // Stored 32 × 48 with orientation 6: the decoder's upright 48 × 32 is right.
    const PreparedSource turned = stageddecode::stageHEIC(run, shaped(32, 48), 6, std::nullopt, false);
    EXPECT_EQ(preparedImage(turned).width, 48);
    EXPECT_EQ(preparedImage(turned).height, 32);
    EXPECT_EQ(pngURL(turned), dir_ / "prepared.png");
    // Only prepared.png may remain: the decoder's own output is gone, and no JPEG input is written
    // because the last argument is false.
    EXPECT_FALSE(exists("heif-dec.png"));
    EXPECT_FALSE(exists("jpeg-source.ppm"));
    EXPECT_FALSE(exists("jpeg-source.icc"));

    try {
        // Stored 48 × 32 with orientation 6 means 32 × 48 upright, but the decoder delivers 48 ×
        // 32, so staging must throw.
        stageddecode::stageHEIC(run, shaped(48, 32), 6, std::nullopt, false);
        ADD_FAILURE() << "a decode of the unturned size passed";
    } catch (const ZendryError& error) {
        EXPECT_STREQ(error.what(), "Output image validation failed.");
    }
    // The decoder's output is removed on the failing path too.
    EXPECT_FALSE(exists("heif-dec.png"));
}

TEST_F(StagedDecode, AJPEGTargetGetsPixelsAndTheSRGBProfile) {
    saveHEIC(photo(48, 32), dir_ / "source-copy.heic");
    stageddecode::stageHEIC(compressor("photo.heic"), shaped(48, 32), 1, std::nullopt, true);
    // The header takes 3 + 6 + 4 = 13 bytes and the pixels 48 × 32 × 3 = 4608, so the file must
    // have 4621 bytes, with no alpha and no row padding.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "jpeg-source.ppm"), std::string("P6\n48 32\n255\n").size() + 48 * 32 * 3);
    const std::string icc = slurp(dir_ / "jpeg-source.icc");
    const auto& srgb = platform::ColourSpace::sRGBProfileData();
    EXPECT_EQ(icc, std::string(srgb.begin(), srgb.end()));
}

TEST_F(StagedDecode, EachFormatStagesItsOwnPNG) {
    const platform::Bitmap image = photo(40, 30);
    savePNG(image, dir_ / "source-copy.png");
    // A PNG source needs no conversion, so the working copy itself is returned and no second file
    // is made.
    EXPECT_EQ(stageddecode::stageDecodedSource(compressor("photo.png"), ImageFormat::png, image), dir_ / "source-copy.png");
    EXPECT_FALSE(exists("convert-source.png"));

    writeBytes(dir_ / "source-copy.jpg", jpegOf(image));
    EXPECT_EQ(stageddecode::stageDecodedSource(compressor("photo.jpg"), ImageFormat::jpeg, image),
              dir_ / "convert-source.png");
    // The PPM is only a step between djpeg and the PNG, and it is deleted once the PNG exists.
    EXPECT_FALSE(exists("convert-source.ppm"));

    // A damaged source is refused in its format's words; djpeg's output never stays.
    struct Case {
        const char* name;
        ImageFormat format;
        const char* sentence;
    };
    for (const Case& c : {Case{"photo.jpg", ImageFormat::jpeg, "This JPEG is damaged or incomplete, so no smaller copy was made."},
                          Case{"photo.webp", ImageFormat::webp, "This WebP is damaged or incomplete, so no smaller copy was made."},
                          Case{"photo.avif", ImageFormat::avif, "This AVIF is damaged or incomplete, so no smaller copy was made."}}) {
        const Compressor run = compressor(c.name);
        // Each format has its own working copy name, so the damaged bytes go where this run looks
        // for its source. The JPEG case overwrites the good file staged above.
        spit(run.sourceCopyURL(), "not an image at all");
        try {
            // The valid bitmap passed here must not hide the damage: the refusal has to come from
            // decoding the file.
            stageddecode::stageDecodedSource(run, c.format, image);
            ADD_FAILURE() << c.name << " was staged";
        } catch (const ZendryError& error) {
            EXPECT_STREQ(error.what(), c.sentence);
        }
        EXPECT_FALSE(exists("convert-source.ppm"));
    }
}

}  // namespace
}  // namespace zendry
