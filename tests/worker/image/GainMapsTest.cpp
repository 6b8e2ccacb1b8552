/*
 * Exercises gain maps along the path a converted picture takes: turning a map's pixels, reading
 * maps out of a JPEG, rendering them in linear light, judging whether a copy kept its headroom,
 * and joining a map into a copy that lost it. The file tests build small JPEGs in memory, write
 * them to the fixture's directory and pass paths or opened sources on. Joining depends on the
 * earlier steps: its maps come from reading, and its result is judged by the headroom check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "core/jobs/Uuid.hpp"
#include "platform/image/ImageSource.hpp"
#include "tests/worker/image/ConversionImages.hpp"
#include "worker/image/GainMaps.hpp"

namespace zendry {
namespace {

using namespace conversiontest;

class GainMapsTest : public ::testing::Test {
protected:
    // A random name for each test keeps runs that go on at the same time out of each other's
    // files.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("zendry-gainmaps-" + Uuid::random().string());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failed removal instead of throwing, so cleaning
        // up cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeBytes(dir_ / name, bytes);
        return dir_ / name;
    }
    std::filesystem::path dir_;
};

// Fills the padding bytes too, with the same i * 7 run, so a padding byte that slips into a result
// shows up as a wrong value. The size is given apart from the dimensions so that callers can
// describe data that does not fit.
GainMapInfo l008(int64_t width, int64_t height, int64_t bytesPerRow, size_t size) {
    GainMapInfo info;
    info.data.resize(size);
    for (size_t i = 0; i < size; ++i) info.data[i] = static_cast<uint8_t>(i * 7);
    info.description = GainMapDescription{width, height, bytesPerRow, gainmapformat::L008};
    return info;
}

TEST_F(GainMapsTest, TurnsGainMapPixelsWithThePictureAndPacksTheirRows) {
    // Each stored row has 1024 - 1008 = 16 bytes of padding. Turned, a row is 756 pixels in 756
    // bytes, so the data shrinks from 774,144 to 756 × 1008 = 762,048 bytes.
    const auto turned = orientedGainMapInfo(l008(1008, 756, 1024, 1024 * 756), 6);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->description, (GainMapDescription{756, 1008, 756, gainmapformat::L008}));
    EXPECT_EQ(turned->data.size(), 762'048u);

    // Orientation 6 turns clockwise: the stored bottom-left pixel becomes the top-left one.
    GainMapInfo small = l008(3, 2, 4, 8);
    small.metadata = {'x', 'm', 'p'};
    const auto upright = orientedGainMapInfo(small, 6);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->description, (GainMapDescription{2, 3, 2, gainmapformat::L008}));
    // Stored rows (row bytes 4, the last of each row padding): [0 7 14 _] [28 35 42 _].
    EXPECT_EQ(upright->data, (std::vector<uint8_t>{28, 0, 35, 7, 42, 14}));
    // Only the pixels and their description change with the turn; the metadata goes through
    // untouched.
    EXPECT_EQ(upright->metadata, small.metadata);
}

TEST_F(GainMapsTest, RefusesDescriptionsThatDoNotFitTheData) {
    struct Case {
        const char* what;
        GainMapInfo info;
    };
    // Each case spoils one thing only. These 4 × 4 maps fit their 16 bytes exactly, so the absent
    // description or the format is the sole reason to refuse.
    GainMapInfo noDescription = l008(4, 4, 4, 16);
    noDescription.description.reset();
    GainMapInfo unknownFormat = l008(4, 4, 4, 16);
    unknownFormat.description->pixelFormat = gainmapformat::code("YUV8");
    const std::vector<Case> cases{
        {"row bytes below the width", l008(4, 4, 3, 64)},
        {"data one byte short", l008(4, 4, 5, 5 * 3 + 4 - 1)},
        {"no width", l008(0, 4, 4, 16)},
        {"no description", noDescription},
        {"unknown pixel format", unknownFormat},
    };
    // The first case has 64 bytes, far more than needed, so it is refused for its rows of 3 bytes
    // under a width of 4 and not for its length.
    for (const auto& c : cases) EXPECT_FALSE(orientedGainMapInfo(c.info, 6)) << c.what;
    // The last row needs no padding: three rows of 5 bytes and 4 pixels make 19 bytes, which is
    // enough. The case above with 18 is one short.
    EXPECT_TRUE(orientedGainMapInfo(l008(4, 4, 5, 5 * 3 + 4), 6));
}

TEST_F(GainMapsTest, ReadsTheGainMapOfAMultiPictureJPEG) {
    const auto path = file("hdr.jpg", gainMapJPEG(photo(64, 48), hdrgmXMP(2)));
    const auto source = platform::ImageSource::open(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->hasGainMap());
    const auto maps = readGainMaps(*source, 1);
    ASSERT_TRUE(maps);
    ASSERT_EQ(maps->size(), 1u);
    EXPECT_EQ(maps->front().type, gainmaptype::xmp);
    // The map is half the picture's size each way, 32 × 24 for 64 × 48, and its rows come without
    // padding.
    EXPECT_EQ(maps->front().info.description, (GainMapDescription{32, 24, 32, gainmapformat::L008}));

    // Described, but its second image carries no description of its own: not a gain map read here.
    const std::string xmp = hdrgmXMP(2);
    const auto described = platform::encodeJPEG(
        photo(64, 48), 90, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()));
    ASSERT_TRUE(described);
    const auto unread = gainmapjpeg::attaching(jpegOf(halfBright(32, 24)), *described);
    ASSERT_TRUE(unread);
    const auto odd = platform::ImageSource::open(file("odd.jpg", *unread));
    ASSERT_TRUE(odd && odd->hasGainMap());
    // The empty optional means that a gain map is there but could not be read. Callers must keep
    // it apart from the empty list below, which means there was none to read.
    EXPECT_FALSE(readGainMaps(*odd, 1));

    const auto plain = platform::ImageSource::open(file("plain.jpg", jpegOf(photo(64, 48))));
    ASSERT_TRUE(plain);
    // The comparison needs an optional that holds an empty list; an empty optional would fail it.
    EXPECT_EQ(readGainMaps(*plain, 6), std::vector<GainMap>{});
}

TEST_F(GainMapsTest, RendersTheGainMapInLinearLight) {
    const auto path = file("hdr.jpg", gainMapJPEG(photo(64, 48), hdrgmXMP(2)));
    // The flag chooses whether the gain map is applied, so the same file gives both the base
    // picture and the boosted one to compare.
    const auto standard = linearPixels(path, false);
    const auto bright = linearPixels(path, true);
    ASSERT_TRUE(standard && bright);
    ASSERT_EQ(bright->values.size(), 64u * 48 * 4);
    // Left half: no boost. Right half: (sdr + 1/64) × 4 − 1/64.
    const size_t left = (10 * 64 + 4) * 4;
    // Row 10, column 60, times four components gives the red value of a pixel well inside the
    // right half; column 4 above does the same for the left. Staying clear of the middle avoids
    // the blended edge of the half-size map.
    const size_t right = (10 * 64 + 60) * 4;
    EXPECT_NEAR(bright->values[left], standard->values[left], 0.02);
    const float s = standard->values[right];
    // A gain of 2 is a power of two, hence the factor 4. For s = 0.5 the expected value is
    // 0.515625 × 4 - 0.015625 = 2.046875, give or take 0.035. Values above 1 must not be clipped.
    EXPECT_NEAR(bright->values[right], (s + 1.0f / 64) * 4 - 1.0f / 64, 0.05 * s + 0.01);
    EXPECT_FLOAT_EQ(bright->values[right + 3], 1.0f);
}

TEST_F(GainMapsTest, HeadroomIsKeptOnlyWhenMeasured) {
    const platform::Bitmap picture = photo(64, 48);
    const auto hdr = file("hdr.jpg", gainMapJPEG(picture, hdrgmXMP(2)));
    const auto lost = file("lost.jpg", jpegOf(picture, 95));
    // The gain is 2^0.5, about 1.41 times, against 4 times in the source: having some gain map is
    // not enough to count as kept.
    const auto weaker = file("weaker.jpg", gainMapJPEG(picture, hdrgmXMP(0.5)));
    // A form whose application is not known here: its HDR rendering cannot be made.
    const auto unknown = file("unknown.jpg", gainMapJPEG(picture, hdrgmXMP(2, "hdrgm:BaseRenditionIsHDR=\"True\"")));

    EXPECT_TRUE(hdrHeadroomKept(hdr, hdr, true));
    EXPECT_FALSE(hdrHeadroomKept(hdr, lost, true));
    EXPECT_FALSE(hdrHeadroomKept(hdr, weaker, true));
    EXPECT_FALSE(hdrHeadroomKept(hdr, dir_ / "missing.jpg", true));
    // Nothing to keep: no headroom in the source.
    EXPECT_TRUE(hdrHeadroomKept(lost, dir_ / "missing.jpg", true));
    // A source that cannot be rendered is never counted as kept while gain maps are held.
    EXPECT_FALSE(hdrHeadroomKept(unknown, unknown, true));
    // With the last argument false, the same source that cannot be rendered no longer blocks the
    // copy, even one without a gain map.
    EXPECT_TRUE(hdrHeadroomKept(unknown, lost, false));
}

TEST_F(GainMapsTest, JoinsTheGainMapIntoAJPEGCopyOnlyWhenItKeepsTheHeadroom) {
    const platform::Bitmap picture = photo(64, 48);
    const auto working = file("source-copy.jpg", gainMapJPEG(picture, hdrgmXMP(2)));
    const auto source = platform::ImageSource::open(working);
    ASSERT_TRUE(source);
    const auto maps = readGainMaps(*source, 1);
    ASSERT_TRUE(maps && maps->size() == 1);

    const auto copy = file("result.jpg", jpegOf(picture, 80));
    EXPECT_TRUE(joinJPEGGainMap(dir_, working, *maps, copy));
    const auto joined = platform::ImageSource::open(copy);
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->hasGainMap());
    // The joined copy was encoded at quality 80, so the check has to tolerate ordinary compression
    // loss in the base picture.
    EXPECT_TRUE(hdrHeadroomKept(working, copy, true));
    // The joined file is built under this scratch name. It must be gone after success, after a
    // refusal and after an exception alike.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gainmap-joined.jpg"));

    // A gain map that boosts far less than the source's does not keep the highlights: the copy stays.
    std::vector<GainMap> weak = *maps;
    const std::string xmp = hdrgmXMP(0.25);
    // Only the metadata is swapped; the map's pixels stay the same. The gain drops to 2^0.25,
    // about 1.19 times, so the refusal must come from the strength of the boost.
    weak.front().info.metadata.assign(xmp.begin(), xmp.end());
    const std::vector<uint8_t> before = jpegOf(picture, 80);
    const auto second = file("second.jpg", before);
    EXPECT_FALSE(joinJPEGGainMap(dir_, working, weak, second));
    // A refusal returns false and leaves the copy byte for byte as it was, so the caller can still
    // use it.
    EXPECT_EQ(readBytes(second), before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gainmap-joined.jpg"));

    // A copy that is not there is an error and throws, unlike a map that is merely too weak.
    EXPECT_THROW(joinJPEGGainMap(dir_, working, *maps, dir_ / "missing.jpg"), std::exception);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gainmap-joined.jpg"));
}

}  // namespace
}  // namespace zendry
