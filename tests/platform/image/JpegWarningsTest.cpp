// The whole-decode watch against djpeg itself: every file here makes djpeg end with the status and the
// warning shown, and the watch must call the quirks sound and the damage damaged.
#include "platform/image/JpegWarnings.hpp"

#include <gtest/gtest.h>

#include "TestImageWriters.hpp"
#include "tests/helpers/FileBytes.hpp"
#include "tests/helpers/RunProgram.hpp"
#include "tests/helpers/TempFolder.hpp"

namespace zendry::platform {
namespace {

using namespace testimages;
using Bytes = std::vector<uint8_t>;

Bytes photo(JpegOptions options = {}) { return jpegBytes(160, 120, 3, pattern(160, 120, 3), options); }

// Where the first SOS marker stands.
size_t scanMarker(const Bytes& b) {
    for (size_t at = 2; at + 4 < b.size();) {
        if (b[at + 1] == 0xDA) return at;
        at += 2 + ((size_t(b[at + 2]) << 8) | b[at + 3]);
    }
    throw std::runtime_error("no SOS");
}

Bytes inserted(Bytes b, size_t at, const Bytes& more) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
    return b;
}

struct Case {
    std::string name;
    Bytes bytes;
    int djpegStatus;
    std::string djpegSays;  // a part of its warning; empty when it says nothing
    bool whole;
};

TEST(JpegWarnings, QuirksAreSoundAndDamageIsNot) {
    JpegOptions progressive;
    progressive.progressive = true;
    const Bytes plain = photo();
    const size_t marker = scanMarker(plain);
    const size_t scan = marker + 2 + ((size_t(plain[marker + 2]) << 8) | plain[marker + 3]);
    const std::vector<Case> cases{
        {"baseline", plain, 0, "", true},
        {"progressive", photo(progressive), 0, "", true},
        {"scan parameters a sequential file does not use", withUnusedScanParameters(plain), 2,
         "Invalid SOS parameters for sequential JPEG", true},
        {"cut short", Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() * 2 / 3)), 2,
         "Premature end of JPEG file", false},
        {"a marker inside the entropy data", inserted(plain, (scan + plain.size()) / 2, {0xFF, 0xD3}), 2,
         "Corrupt JPEG data", false},
        {"stray bytes between the markers before the scan", inserted(plain, marker, {0x00, 0x17, 0x2A}), 2,
         "3 extraneous bytes before marker 0xda", true},
        // djpeg tells only its first warning: the quirk, here.
        {"the quirk and a premature end", withUnusedScanParameters(Bytes(plain.begin(), plain.end() - 400)), 2,
         "Invalid SOS parameters for sequential JPEG", false},
    };
    testsupport::TempFolder folder;
    const auto djpeg = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "djpeg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path / "in.jpg";
        const auto log = folder.path / "djpeg.log";
        writeFile(file, c.bytes);
        EXPECT_EQ(testing::runProgram(djpeg, {"-outfile", "/dev/null", file.string()}, log), c.djpegStatus);
        EXPECT_NE(testing::slurp(log).find(c.djpegSays), std::string::npos) << testing::slurp(log);
        const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        EXPECT_EQ(jpegDecodesWhole(c.bytes, later), c.whole);
        EXPECT_EQ(jpegFileDecodesWhole(file, later), c.whole);
    }
    // Bytes that are no JPEG, and a watch whose time is up, prove nothing.
    EXPECT_FALSE(jpegDecodesWhole(Bytes{0xFF, 0xD8, 0xFF}, std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_FALSE(jpegDecodesWhole(plain, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
}

}  // namespace
}  // namespace zendry::platform
