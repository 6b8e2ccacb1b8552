/*
 * Calls the lab's building blocks directly, without starting the worker: reading judge reports,
 * private file copies, reading pixels and staging a reference picture. The score cases need no
 * files, while the others use the fixture's folders. Accepted input is checked by value, and
 * refused input by an empty optional or an exception.
 */
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "LabFixture.hpp"
#include "base/ZendryError.hpp"
#include "platform/image/ImageSource.hpp"
#include "worker/lab/CandidateJudging.hpp"
#include "worker/lab/GlobalJPEGScore.hpp"
#include "worker/lab/LabFiles.hpp"

namespace zendry::labtest {
namespace {

TEST(LabScores, JudgeReportsAreReadInFull) {
    struct Case {
        std::string report;
        // An empty optional means the report is refused. The two readers differ: Butteraugli's
        // takes 2.5 from a report that goes on with another line, the other reader wants nothing
        // but the number.
        std::optional<double> butteraugli, ssimulacra2;
    } cases[] = {
        {"1.25\n", 1.25, 1.25},
        {"\n\t 2.5 \t\n3-norm: 1.1\n", 2.5, std::nullopt},
        {"  77.5  \r\n", std::nullopt, 77.5},  // Butteraugli trims spaces and tabs only
        {" \n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1,5\n", std::nullopt, std::nullopt},
        {"2.5 points\n", std::nullopt, std::nullopt},
        {"inf\n", std::nullopt, std::nullopt},
        {"nan\n", std::nullopt, std::nullopt},
        {"1e999\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Exact comparison is sound here, as 1.25, 2.5 and 77.5 have exact binary forms.
        EXPECT_EQ(labfiles::butteraugliNumber(c.report), c.butteraugli) << c.report;
        EXPECT_EQ(labfiles::ssimulacra2Number(c.report), c.ssimulacra2) << c.report;
    }
    EXPECT_TRUE(labfiles::isUTF8("2.5 \xC2\xB7 ok"));
    // The literal is split because a hex escape swallows every hex digit after it, and the 2 would
    // become part of it.
    EXPECT_FALSE(labfiles::isUTF8("\xFF" "2.5"));
    // C0 AF is an overlong form of the slash, which UTF-8 forbids although its bit pattern looks
    // like a two-byte character.
    EXPECT_FALSE(labfiles::isUTF8("\xC0\xAF"));
}

class LabFiles : public LabFixture {};

TEST_F(LabFiles, DigestAndPrivateCopies) {
    spit(root_ / "empty", "");
    EXPECT_EQ(labfiles::fileSHA256Hex(root_ / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    spit(root_ / "a", "bytes");
    labfiles::copyPrivately(root_ / "a", root_ / "b");
    EXPECT_EQ(slurp(root_ / "b"), "bytes");
    // The mask drops the set-id and sticky bits, so only the nine permission bits are compared
    // with 0600.
    EXPECT_EQ(fs::status(root_ / "b").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THROW(labfiles::copyPrivately(root_ / "a", root_ / "b"), std::system_error) << "the destination exists";
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of throwing.
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    EXPECT_THROW(labfiles::copyPrivately(root_ / "fifo", root_ / "c"), std::system_error) << "a FIFO";
    // The link leads to a readable regular file, so the refusal can only be due to the link
    // itself.
    fs::create_symlink(root_ / "a", root_ / "link");
    EXPECT_THROW(labfiles::copyPrivately(root_ / "link", root_ / "d"), std::system_error) << "a link";
    EXPECT_FALSE(fs::exists(root_ / "c"));
}

TEST_F(LabFiles, StraightAlphaIsJudgedOverBlack) {
    const platform::Bitmap image = picture(8, 4, false, true);
    const fs::path file = png("alpha.png", image);
    std::vector<uint8_t> rgb(8 * 4 * 3);
    candidatejudging::readRGBPixels(file, 8, 4, rgb.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t* p = image.row(y) + x * 4;
                // Adding 127 before the division rounds to nearest. At x = 3 alpha and the second
                // channel are both 765 / 7 = 109, so the result is (11881 + 127) / 255 = 47.
                ASSERT_EQ(rgb[size_t((y * 8 + x) * 3 + c)], (p[c] * p[3] + 127) / 255) << x << "," << y;
            }
    // The file has four rows and so has the buffer; a fifth must be refused, not written.
    EXPECT_THROW(candidatejudging::readRGBPixels(file, 8, 5, rgb.data()), ZendryError);
    // The header promises 8 * 4 * 3 = 96 bytes of pixels and only three follow.
    spit(root_ / "short.ppm", "P6\n8 4\n255\nabc");
    EXPECT_THROW(candidatejudging::readRGBPixels(root_ / "short.ppm", 8, 4, rgb.data()), ZendryError);
}

TEST_F(LabFiles, FullFrameReferenceStaging) {
    const uint8_t even[] = {9, 9, 9, 255, 200, 200, 200, 255};
    EXPECT_EQ(globaljpegscore::grayReferencePlane(even, 2), (std::vector<uint8_t>{9, 200}));
    // One channel of the second pixel is off by one, which is already enough for a refusal.
    const uint8_t uneven[] = {9, 9, 9, 255, 200, 201, 200, 255};
    try {
        globaljpegscore::grayReferencePlane(uneven, 2);
        // Reached only if nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE();
    } catch (const ZendryError& e) {
        EXPECT_STREQ(e.what(), "Gray reference decode has unequal channels.");
    }

    // A grey reference becomes an sRGB PNG of the same size; a PPM of another size is refused.
    spit(root_ / "grey.ppm", std::string("P6\n2 1\n255\n") + "\x40\x40\x40\x80\x80\x80");
    globaljpegscore::stageReference(root_ / "grey.ppm", 2, 1, platform::ColourSpace::grey(), true, root_ / "grey.png");
    const auto staged = platform::ImageSource::open(root_ / "grey.png");
    ASSERT_TRUE(staged);
    const auto image = staged->createImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->colour->model, platform::ColourModel::rgb);
    // The tolerance of 2 leaves room for rounding in the conversion from grey to sRGB.
    EXPECT_NEAR(image->row(0)[0], 0x40, 2);
    EXPECT_THROW(globaljpegscore::stageReference(root_ / "grey.ppm", 3, 1, std::nullopt, false, root_ / "x.png"),
                 ZendryError);
}

}  // namespace
}  // namespace zendry::labtest
