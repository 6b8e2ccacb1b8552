#pragma once
// Real PDFs holding real image data for the in-place ladder: images made here, JPEGs by the staged
// cjpegli, the file written by qpdf (which compresses the unfiltered images with Flate), and a Compressor
// over a private scratch folder that holds the file as its private copy.

#include "core/pdf/PDFImageRules.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "tests/helpers/RunProgram.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/pdf/InPlaceLadder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace zendry::laddertest {

namespace fs = std::filesystem;
using testpdf::PdfFile;

// Smooth gradients with sensor-like noise, one or three components per pixel; deterministic.
inline std::string photo(int width, int height, int components, uint32_t seed = 1) {
    std::string samples;
    samples.reserve(static_cast<size_t>(width * height * components));
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                state = state * 1664525u + 1013904223u;
                const double noise = static_cast<double>(state >> 24) / 255.0 * 24 - 12;
                const double v = 128 + 70 * std::sin(x * 0.031 + c * 1.3) * std::cos(y * 0.023 - c) + noise;
                samples.push_back(static_cast<char>(std::clamp(static_cast<int>(v), 0, 255)));
            }
    return samples;
}

// Pixels chosen at random among a few flat colours: large when stored, but no photograph.
inline std::string flatColours(int width, int height) {
    static const unsigned char palette[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};
    std::string samples;
    uint32_t state = 7;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        for (unsigned char v : palette[state >> 30]) samples.push_back(static_cast<char>(v));
    }
    return samples;
}

inline std::string ascii85(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const size_t n = std::min<size_t>(4, bytes.size() - i);
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
        if (n == 4 && word == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + word % 85);
            word /= 85;
        }
        out.append(group, n + 1);
    }
    return out + "~>";
}

inline fs::path staged(const std::string& tool) { return fs::path(ZENDRY_STAGE_LIBEXEC) / tool; }

inline pdfimagerules::Rules shippedRules() {
    const auto rules = pdfimagerules::Rules::decode(
        testpdf::readFile(fs::path(ZENDRY_SOURCE_DIR) / "resources" / "pdf-image-rules.json"));
    if (!rules) throw std::runtime_error("the shipped image rules do not decode");
    return *rules;
}

class LadderFixture : public ::testing::Test {
protected:
    testpdf::TempFolder work;     // fixtures
    testpdf::TempFolder scratch;  // the request's scratch folder
    PdfFile pdf;

    // A JPEG of the samples by the staged cjpegli.
    std::string jpeg(const std::string& samples, int width, int height, int components, int quality,
                     const std::string& sampling = "") {
        const auto pnm = work.write("in.pnm", std::string(components == 1 ? "P5" : "P6") + "\n" +
                                                  std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                                                  samples);
        std::vector<std::string> arguments{pnm.string(), (work / "out.jpg").string(), "--quiet", "-q",
                                           std::to_string(quality)};
        if (!sampling.empty()) arguments.push_back("--chroma_subsampling=" + sampling);
        EXPECT_EQ(testing::runProgram(staged("cjpegli"), arguments, work / "cjpegli.log"), 0);
        return testpdf::readFile(work / "out.jpg");
    }

    static std::string imageDictionary(int width, int height, int components, const std::string& filter = "") {
        return "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
               " /ColorSpace " + (components == 1 ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8" +
               (filter.empty() ? "" : " /Filter " + filter);
    }
    int addImage(int width, int height, int components, const std::string& data, const std::string& filter = "") {
        return pdf.add(PdfFile::stream(imageDictionary(width, height, components, filter), data));
    }

    // Writes the document through qpdf as the scratch folder's private copy and reads its table and pages.
    void finish(int root) {
        const auto raw = work.write("raw.pdf", pdf.bytes(root));
        const auto run = testpdf::runQpdf({"--decode-level=none", raw.string(), sourceCopy().string()}, work.path);
        ASSERT_EQ(run.status, 0) << run.output;
        objects = testpdf::objectTable(sourceCopy(), work.path);
        const auto out = work / "pages.json";
        ASSERT_EQ(testpdf::runQpdf({"--json=2", "--json-key=pages", sourceCopy().string(), out.string()}, work.path).status, 0);
        pages.clear();
        const auto listed = nlohmann::json::parse(testpdf::readFile(out));
        for (const auto& page : listed.at("pages"))
            pages.push_back(page.at("object").get<std::string>());
    }

    fs::path sourceCopy() const { return scratch / "source-copy.pdf"; }
    Compressor job() const { return Compressor(WorkerRequest::make((scratch / "photo.pdf").string(), scratch.path.string())); }
    InPlaceLadder ladder(pdfimagerules::Rules rules = shippedRules(), std::function<void(double)> progress = {},
                         std::optional<Compressor> on = std::nullopt) const {
        return InPlaceLadder(on ? *on : job(), std::move(rules), objects, pages, staged("cjpegli"), std::move(progress));
    }

    // The reference of the image stored at a given object number in the written file: the one whose dictionary
    // has this width and height.
    std::string referenceOf(int width, int height) const {
        for (const auto& [key, entry] : objects.items()) {
            const auto* dict = pdfobjects::streamDictionary(entry);
            if (dict && dict->value("/Width", 0) == width && dict->value("/Height", 0) == height) return key.substr(4);
        }
        return "";
    }

    std::vector<std::string> scratchNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    nlohmann::json objects;
    std::vector<std::string> pages;
};

// Sets an environment variable for the life of the value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnvironment() { ::unsetenv(name_); }

private:
    const char* name_;
};

}  // namespace zendry::laddertest
