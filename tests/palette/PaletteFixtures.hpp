#pragma once

// Small PNG, GIF and JPEG files made by the tests, and a runner for the staged palette tool.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/helpers/TempFolder.hpp"

namespace zendry::palette::testing {

using TempDir = zendry::testsupport::TempFolder;

// Pixels of a test image, four bytes per pixel.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Pixels(int w, int h, std::array<uint8_t, 4> fill = {0, 0, 0, 255});
  uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  void set(int x, int y, std::array<uint8_t, 4> c);
};

enum class Layout { rgba, rgb, gray, grayAlpha, rgb16 };

// Writes with libpng's simplified interface.
void writePng(const std::filesystem::path& path, const Pixels& pixels, Layout layout = Layout::rgba);

// An RGB (or gray) PNG with an embedded ICC profile under the given chunk keyword.
void writePngWithProfile(const std::filesystem::path& path, const std::vector<uint8_t>& profile,
                         const std::string& keyword, bool gray = false);

// A minimal ICC profile whose description tag says `description` (version 2 text or version 4
// multi-language form). `withDescription` false leaves the tag out.
std::vector<uint8_t> iccProfile(const std::string& description, bool version4 = false, bool gray = false,
                                bool withDescription = true);

// What a written PNG holds.
struct PngContents {
  int colorType = -1;
  int bitDepth = 0;
  std::vector<std::array<uint8_t, 4>> palette;  // PLTE with tRNS alpha (255 where none)
  std::vector<uint8_t> rgba;                     // decoded pixels
};
PngContents readPng(const std::filesystem::path& path);

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the child's largest resident size
};

// Runs the staged ZendryPalette with these arguments as a child process.
ToolRun runTool(const std::vector<std::string>& arguments);

inline const std::string kUsageText =
    "Usage: ZendryPalette source.png output.png 2..256 [maximum-mean-error]\n"
    "       ZendryPalette source.png output.png posterize 2..64\n";
inline const std::string kRefusedText = "Requires an accepted sRGB or gray PNG with at most 8 bits per channel.\n";
inline const std::string kFailurePrefix = "PNG palette compression failed: ";

}  // namespace zendry::palette::testing
