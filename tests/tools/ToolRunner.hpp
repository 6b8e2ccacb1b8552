#pragma once

// Small helpers of the tools' smoke test: images made in the test, and the staged programs run as real
// child processes the way the worker runs them (no shell, an empty environment).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendry::toolstest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom

    bool operator==(const Image&) const = default;
};

// A picture with smooth gradients and some edges, so lossy encoders have real work; alpha ramps
// from opaque to clear across the picture when `withAlpha`.
Image makePhoto(int width, int height, bool withAlpha);
// A picture of four flat colours: a lossless optimiser can store it as a palette.
Image makeFourColours(int width, int height);

void writePng(const std::filesystem::path& path, const Image& image, bool withAlpha);
Image readPng(const std::filesystem::path& path);
void writePpm(const std::filesystem::path& path, const Image& image);
// Width and height of a binary PPM (P6), nothing when the header is not one.
std::optional<std::pair<int, int>> ppmSize(const std::filesystem::path& path);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string output;
    std::string errors;
};

// The program NAME of the stage's libexec folder; throws naming the tool when it is not there.
std::filesystem::path stagedTool(const std::string& name);
// Runs a staged program with ARGUMENTS, standard input from INPUT (or /dev/null), in the folder WORK.
RunResult runTool(const std::string& name, const std::vector<std::string>& arguments,
                  const std::filesystem::path& work, const std::optional<std::filesystem::path>& input = {});

}  // namespace zendry::toolstest
