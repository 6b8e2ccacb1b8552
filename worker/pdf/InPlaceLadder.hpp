#pragma once

#include "core/pdf/PDFImageCandidates.hpp"
#include "core/pdf/PDFImagePlacements.hpp"
#include "core/pdf/PDFImageRules.hpp"
#include "core/pdf/PDFObjectTable.hpp"
#include "core/pdf/PDFSemanticGraph.hpp"
#include "core/pdf/WeightedGate.hpp"
#include "worker/driver/Compressor.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zendry {

// Seconds from the environment that may only lower a default; a negative value is used as it is, anything
// that is not a whole number gives the default.
double environmentSeconds(const char* name, double fallback);

// Re-encodes the photographs of a PDF's private copy as smaller JPEG streams and writes them back through a
// qpdf update into "pdf-inplace.pdf"; everything else stays what qpdf writes for the source. Works only in
// the request's scratch folder, within its own time limits, scratch cap and pixel gate.
class InPlaceLadder {
public:
    struct Encoded {
        std::filesystem::path file;
        int64_t bytes = 0;
        std::string sha256;  // 64 lower-case hexadecimal digits
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const Encoded&) const = default;
    };

    struct Item {
        PDFImageCandidate candidate;
        std::vector<pdfimageplacements::Placement> placements;  // never empty
        std::filesystem::path source;  // the bytes the encoder starts from
        std::filesystem::path pixels;  // the decoded samples as PNM
        std::string sampling = "444";
        int64_t beat = 0;  // a replacement must be strictly smaller
        bool ready = false;
        bool unusable = false;
        std::optional<Encoded> encoded;
        std::optional<double> resampledTo;
        std::optional<std::string> note;  // why the image was not replaced

        // The resolution where the image is drawn largest; 0 without placements.
        double lowestDPI() const;
    };

    struct Outcome {
        std::filesystem::path file;
        PDFSemanticGraph::Replacements replacements;
        nlohmann::json report;
    };

    static constexpr double resampleAbove = 300.0;
    static constexpr double resampleTo = 220.0;
    static constexpr int64_t batchImages = 200;
    static constexpr int64_t batchStoredBytes = 48'000'000;
    static constexpr int64_t defaultScratchCap = 400'000'000;

    InPlaceLadder(Compressor job, pdfimagerules::Rules rules, PDFObjectTable objects, std::vector<std::string> pages,
                  std::filesystem::path cjpegli, std::function<void(double)> progress);

    // The whole ladder; never throws. Nothing when no image was replaced.
    std::optional<Outcome> run();

    // The steps, in the order run() calls them.
    std::vector<Item> scan();
    std::map<std::string, std::vector<uint8_t>> readContentStreams();
    std::map<std::string, std::filesystem::path> exportObjects(double deadline, const std::vector<std::string>& references,
                                                               const std::string& decodeLevel, const std::string& prefix);
    void runPass(std::span<Item> batch);
    void checkImage(Item& item, const std::map<std::string, std::filesystem::path>& stored);
    void encodeAndCompare(Item& item);
    std::optional<Encoded> encode(Item& item);
    bool preparePixels(Item& item);
    bool resample(Item& item, int64_t width, int64_t height);
    bool writeBack(const std::vector<std::pair<Item*, Encoded>>& pairs, const std::filesystem::path& out);
    nlohmann::json imageReport(const Item& item) const;
    void removeIntermediates(std::span<const Item> items, bool keepScratch) const;

    // How many of `count` items, the first always, one batch (or chunk) holds: at most 200 images and
    // 48,000,000 stored bytes, where storedAt(i) gives the stored bytes of item i.
    static size_t batchLength(size_t count, const std::function<int64_t(size_t)>& storedAt);

    int64_t scratchCap();
    int64_t inputBytes();
    int64_t scratchUsed() const;

    const nlohmann::json& report() const { return report_; }
    bool diskStopped() const { return diskStopped_; }
    double latestStart() const { return latestStart_; }
    double hardStop() const { return hardStop_; }

private:
    double secondsSinceStart() const;
    void note(const std::string& reason, const PDFImageCandidate& candidate);
    void readContentBatch(std::vector<std::string>& batch, int64_t& batchBytes, int64_t& counter,
                          std::map<std::string, std::vector<uint8_t>>& content);
    std::filesystem::path sourceCopy() const;
    // The SHA-256 of every encoded image of a batch, on the driver's thread: OpenSSL keeps state per thread
    // for the life of the thread, and the parallel loop's threads live as long as the process.
    void digestEncoded(std::span<Item> batch);

    Compressor job_;
    pdfimagerules::Rules rules_;
    PDFObjectTable objects_;
    std::vector<std::string> pages_;
    std::filesystem::path cjpegli_;
    nlohmann::json report_ = nlohmann::json::object();
    std::function<void(double)> progress_;
    double latestStart_;
    double hardStop_;
    WeightedGate imageGate_{80'000'000, 4};
    std::mutex lock_;
    std::optional<int64_t> scratchCap_;
    std::optional<int64_t> inputBytes_;
    bool diskStopped_ = false;
    std::map<std::string, int64_t> noted_;
    std::map<std::string, int64_t> notedBytes_;
};

// Whether samples look like a photograph: gray with at least 4 bits of entropy per sample, or RGB with more
// than 256 distinct colours.
bool isPhotographic(std::span<const uint8_t> samples, int64_t components);

}  // namespace zendry
