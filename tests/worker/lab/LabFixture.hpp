/*
 * Gives the lab tests their pictures, their tools and short ways to start the worker's lab modes.
 * A synthetic bitmap is written as a PNG into the originals folder, and the staged encoders turn
 * that into JPEG, WebP or AVIF. The ladder and judge helpers write a request for such a file, run
 * the worker and return its exit, after which the report is read from beside the result file.
 * Originals outlive a change of scratch folder, so one picture can serve several runs.
 */
#pragma once
// The staged worker's lab modes run as child processes on small pictures made here with the real encoders.

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "helpers/RunProgram.hpp"
#include "worker/run/WorkerRunFixture.hpp"

namespace zendry::labtest {

namespace fs = std::filesystem;

inline fs::path tool(const std::string& name) { return fs::path(ZENDRY_STAGE_LIBEXEC) / name; }

// A small photograph-like picture: gradients, edges and a little noise; grey when `grey`.
inline platform::Bitmap picture(int width, int height, bool grey = false, bool alpha = false) {
    const int components = grey ? 1 : alpha ? 4 : 3;
    platform::Bitmap image =
        platform::Bitmap::make(width, height, components, 8,
                               alpha ? platform::AlphaKind::straight : platform::AlphaKind::none,
                               grey ? platform::ColourSpace::grey() : platform::ColourSpace::sRGB());
    // A fixed seed gives the same pixels for the same size on every run, so scores can be compared
    // between runs.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the noise runs from -4 to 3 and the wave below
            // stays between 36 and 203.
            const int noise = int(state >> 29) - 4;
            const double wave = 120 + 80 * std::sin(x / 5.0) * std::cos(y / 7.0) + noise;
            const uint8_t v = uint8_t(std::max(0.0, std::min(255.0, wave)));
            uint8_t* p = row + size_t(x) * components;
            p[0] = v;
            if (components >= 3) {
                // Rises from 0 at the left edge to 255 at the right; the max keeps a picture one
                // pixel wide from dividing by zero.
                p[1] = uint8_t((x * 255) / std::max(width - 1, 1));
                // Squares of 8 by 8 pixels alternate between 30 and 210, which gives the encoders
                // hard edges.
                p[2] = ((x / 8 + y / 8) % 2) ? 210 : 30;
            }
            if (alpha) p[3] = uint8_t(x * 255 / std::max(width - 1, 1));
        }
    }
    return image;
}

class LabFixture : public testing::WorkerRunFixture {
protected:
    // Runs one staged tool with an empty environment; its exit status.
    int runTool(const fs::path& program, const std::vector<std::string>& arguments) const {
        return testing::runProgram(program, arguments, root_ / "tool.log");
    }

    fs::path png(const std::string& name, const platform::Bitmap& image) const {
        const fs::path file = originals_ / name;
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void; after a
        // failure the path is still returned.
        EXPECT_EQ(platform::writePNG(image, file), platform::EncodeStatus::written);
        return file;
    }
    // A JPEG made by cjpegli from a PNG; with `profile`, the sRGB ICC profile spliced in as an APP2
    // marker after the start of image (cjpegli itself leaves an sRGB profile out).
    fs::path jpeg(const std::string& name, bool grey, bool profile) const {
        // The PNG stays in the originals folder under the same stem, and a test may encode it
        // again.
        const fs::path source = png(name + ".png", picture(96, 64, grey));
        const fs::path file = originals_ / (name + ".jpg");
        EXPECT_EQ(runTool(tool("cjpegli"), {source.string(), file.string(), "--quiet", "-q", "95"}), 0)
            << slurp(root_ / "tool.log");
        if (profile) {
            const auto& icc = platform::ColourSpace::sRGBProfileData();
            std::string marker = "\xFF\xE2";
            // Counts the two length bytes, the 12-byte identifier, the two chunk bytes and the
            // profile, but not the marker FF E2. It is stored high byte first: a 600-byte profile
            // would give 616, written as 02 68. Sixteen bits leave room for at most 65519 profile
            // bytes in one segment.
            const size_t length = 2 + 12 + 2 + icc.size();
            marker += char(length >> 8);
            marker += char(length & 0xFF);
            // The explicit count of 12 keeps the closing zero byte, which is part of the
            // identifier; without it the string would stop before that byte.
            marker += std::string("ICC_PROFILE\0", 12);
            // Chunk 1 of 1: the whole profile sits in this segment.
            marker += "\x01\x01";
            marker.append(reinterpret_cast<const char*>(icc.data()), icc.size());
            std::string bytes = slurp(file);
            // Offset 2 is just behind the start-of-image marker FF D8.
            bytes.insert(2, marker);
            spit(file, bytes);
        }
        return file;
    }
    fs::path webp(const std::string& name) const {
        const fs::path file = originals_ / (name + ".webp");
        EXPECT_EQ(runTool(tool("cwebp"), {"-quiet", "-q", "90", png(name + ".png", picture(80, 60)).string(), "-o",
                                          file.string()}),
                  0);
        return file;
    }
    fs::path avif(const std::string& name) const {
        const fs::path file = originals_ / (name + ".avif");
        EXPECT_EQ(runTool(tool("avifenc"), {"-q", "80", "-s", "8", png(name + ".png", picture(64, 48)).string(),
                                            file.string()}),
                  0);
        return file;
    }

    // An empty scratch folder for the next run; the originals stay.
    void freshScratch() {
        // Request, result, log and report of the last run go too, so read them before this call.
        fs::remove_all(scratch_);
        // The mode of a new folder depends on the umask, so it is set outright afterwards.
        fs::create_directories(scratch_);
        ::chmod(scratch_.c_str(), 0700);
    }

    // The suffix is added to the full name, so result.json gives result.json.ladder.json.
    fs::path reportPath() const { return fs::path(resultPath().string() + ".ladder.json"); }
    // Parsing throws when there is no valid JSON to read, so tests that expect no report check for
    // the file instead.
    nlohmann::json report() const { return nlohmann::json::parse(slurp(reportPath())); }

    // The qualities travel as one unparsed argument, which lets a test pass empty or malformed
    // entries through to the worker.
    Exit ladder(const fs::path& input, const std::string& qualities, const std::vector<std::string>& environment = {}) {
        return run({"lab-ladder", writeRequest(request(input).dump()).string(), resultPath().string(), qualities},
                   environment);
    }
    Exit judge(const fs::path& input, const std::vector<fs::path>& files,
               const std::vector<std::string>& environment = {}) {
        std::vector<std::string> arguments{"lab-judge", writeRequest(request(input).dump()).string(),
                                           resultPath().string()};
        for (const auto& f : files) arguments.push_back(f.string());
        return run(arguments, environment);
    }
};

}  // namespace zendry::labtest
