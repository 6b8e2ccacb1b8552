#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/imaging/SSIM.hpp"
#include "platform/process/VerifiedExecutable.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/lab/LadderStage.hpp"

namespace zendry {

// The judges' verdicts on one copy; each absent when it could not be measured.
struct CandidateScores {
    std::optional<double> butteraugliMax;
    std::optional<double> cropSSIMULACRA2;
    std::optional<double> fullFrameSSIMULACRA2;  // JPEG only
};

namespace candidatejudging {

using Deadline = std::optional<Compressor::Clock::time_point>;

// Encodes one rung of the ladder at a quality into `output` (an old file there goes first).
void encodeRung(const Compressor& compressor, const LadderStage& stage, int quality,
                const std::filesystem::path& output);

// Decodes a copy with the stage's decoder and judges it crop by crop with both judges (and over the
// full frame for JPEG). Throws "Output image validation failed." for a copy that does not decode to
// the stage's size; a judge that gives no number leaves its score absent.
CandidateScores judgeCandidates(const Compressor& compressor, const LadderStage& stage,
                                const std::filesystem::path& copy, const platform::VerifiedExecutable& butteraugli,
                                const platform::VerifiedExecutable& ssimulacra2, Deadline deadline = std::nullopt);

// Writes the crops of a picture as PPM files "<prefix>-<index>.ppm" in the scratch folder.
void writeJudgeCrops(const Compressor& compressor, const std::filesystem::path& picture, int64_t width,
                     int64_t height, const std::vector<ssim::Window>& crops, const std::string& prefix);

// The packed RGB pixels of a picture of exactly that size (a binary PPM, or any image the layer
// reads); straight alpha is composited over black. Throws "Output image validation failed.".
void readRGBPixels(const std::filesystem::path& picture, int64_t width, int64_t height, uint8_t* rgb);

// SSIMULACRA2 over every crop pair, weighted by crop area; nothing when any crop gives no number.
// Throws only when the judge cannot be run.
std::optional<double> readCropReport(const Compressor& compressor, const std::vector<ssim::Window>& crops,
                                     const platform::VerifiedExecutable& ssimulacra2, Deadline deadline);

std::filesystem::path cropFile(const Compressor& compressor, const std::string& prefix, size_t index);

}  // namespace candidatejudging
}  // namespace zendry
