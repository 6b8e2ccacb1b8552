// The palette tool as the worker runs it: a real child process on small PNGs made here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "tests/palette/PaletteFixtures.hpp"

namespace zendry::palette::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Ten distinct opaque colours in a known first-appearance order, each used twice.
Pixels tenColours() {
  // 7 shares no factor with 10, so the first ten pixels show all ten colours, in the order 0, 7,
  // 4, 1, 8, 5, 2, 9, 6, 3, and the next ten repeat it.
  Pixels p(5, 4);
  for (int i = 0; i < 20; ++i) {
    const int c = (i * 7) % 10;
    p.set(i % 5, i / 5, {static_cast<uint8_t>(20 * c), static_cast<uint8_t>(255 - 20 * c), static_cast<uint8_t>(c * c), 255});
  }
  return p;
}

// Far more colours than any palette: smooth ramps with a little deterministic texture.
Pixels manyColours(int w = 64, int h = 48) {
  // Both sides must be at least 2, because the ramps divide by w - 1 and h - 1. The blue pattern
  // wraps at 256, so neighbouring pixels differ strongly in it.
  Pixels p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.set(x, y, {static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                   static_cast<uint8_t>((x * 31 + y * 17) % 256), 255});
  return p;
}

// The alpha error of a well-formed decline message ("%.2f" mean, "%d" alpha), nothing otherwise.
std::optional<int> declinedAlphaError(const std::string& text) {
  // Walks through the text with one position, i, and gives up at the first thing out of place.
  // "Palette declined: mean error 4.20, alpha error 13.\n" gives 13.
  const std::string head = "Palette declined: mean error ";
  if (text.rfind(head, 0) != 0) return std::nullopt;
  size_t i = head.size();
  // Moves i past a run of digits and returns how many there were, so 0 means that no number stands
  // here.
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - start;
  };
  // The order of these conditions matters: each one moves i on for the next, and the length is
  // checked before the character is read.
  if (digits() == 0 || i >= text.size() || text[i++] != '.' || digits() != 2) return std::nullopt;
  const std::string middle = ", alpha error ";
  if (text.compare(i, middle.size(), middle) != 0) return std::nullopt;
  i += middle.size();
  const size_t alphaStart = i;
  // The rest must be exactly a full stop and a newline, so any text after the message makes it
  // malformed.
  if (digits() == 0 || text.substr(i) != ".\n") return std::nullopt;
  return std::stoi(text.substr(alphaStart, i - alphaStart));
}

// Lists each colour once, where it first occurs in raster order, which is the order expected of an
// exact palette. The search is linear and meant for images of few colours.
std::vector<std::array<uint8_t, 4>> firstAppearance(const Pixels& p) {
  std::vector<std::array<uint8_t, 4>> order;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    const std::array<uint8_t, 4> c{p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  }
  return order;
}

// Status 0 means the arguments were accepted and 2 that the usage text was shown. The accepted
// forms are those strtol and strtod read: leading white space, a plus sign, hexadecimal fractions
// such as 0x1p-1 (0.5) and 1e999, which overflows to infinity. Any trailing character, even a
// space, is refused, and so are hexadecimal counts, negative limits and NaN.
TEST(PaletteToolCommandLine, AcceptsOnlyWholeNumbersInRange) {
  TempDir dir;
  const fs::path source = dir / "source.png";
  // Ten colours fit into 16 or 256 entries exactly, so an error limit of 0 cannot turn an accepted
  // command line into a declined one.
  writePng(source, tenColours(), Layout::rgb);
  struct Case {
    std::vector<std::string> tail;  // the arguments after source and output
    int status;
  };
  const std::vector<Case> cases = {
      {{"256"}, 0},           {{"2"}, 0},           {{"+256"}, 0},         {{" 256"}, 0},
      {{"\t16"}, 0},          {{"256", "0.75"}, 0}, {{"256", " 0.75"}, 0}, {{"256", "0"}, 0},
      {{"256", "inf"}, 0},    {{"256", "-0"}, 0},   {{"256", "1e999"}, 0}, {{"256", "0x1p-1"}, 0},
      {{"posterize", "2"}, 0}, {{"posterize", "64"}, 0}, {{"posterize", " 5"}, 0},
      {{"1"}, 2},             {{"257"}, 2},         {{"256x"}, 2},         {{"256 "}, 2},
      {{""}, 2},              {{"0x10"}, 2},        {{"-256"}, 2},         {{"2.0"}, 2},
      {{"256", "-0.5"}, 2},   {{"256", "nan"}, 2},  {{"256", "NaN"}, 2},   {{"256", "0.75 "}, 2},
      {{"256", ""}, 2},       {{"256", "0.75x"}, 2}, {{"256", "-inf"}, 2},
      {{"posterize", "1"}, 2}, {{"posterize", "65"}, 2}, {{"posterize", "5.0"}, 2}, {{"posterize"}, 2},
      {{"posterize", "5", "1"}, 2}, {{"256", "0.75", "1"}, 2}, {{}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets an output name of its own, because the tool refuses to write to an existing
    // file.
    std::vector<std::string> arguments{source.string(), (dir / ("out" + std::to_string(n++) + ".png")).string()};
    arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
    const ToolRun run = runTool(arguments);
    std::string shown;
    // The brackets make empty arguments and stray spaces visible in a failure message.
    for (const auto& a : c.tail) shown += "[" + a + "]";
    EXPECT_EQ(run.status, c.status) << shown << " " << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.err, kUsageText) << shown;
      EXPECT_EQ(run.out, "") << shown;
      EXPECT_FALSE(fs::exists(arguments[1])) << shown;
    }
  }
  // Even the two file names are required; these runs have no arguments or only a source.
  EXPECT_EQ(runTool({}).status, 2);
  EXPECT_EQ(runTool({source.string()}).status, 2);
}

TEST(PaletteToolInput, RefusesWhatIsNotAnSrgbOrGrayPngOfAtMostEightBits) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> profile;  // empty: a fixture written another way
    std::string keyword;
    bool gray;
    bool accepted;
  };
  // The cases show how the description decides: a name with sRGB or Gray is accepted, "linear" in
  // any letter case refuses it even beside those words, and a name with neither is refused. Both
  // ways of storing the description, version 2 and version 4, are covered.
  const std::vector<Case> cases = {
      {"srgb", iccProfile("sRGB IEC61966-2.1"), "icc", false, true},
      {"srgb-v4", iccProfile("sRGB built-in", true), "icc", false, true},
      {"gray", iccProfile("Generic Gray Gamma 2.2 Profile", true, true), "icc", true, true},
      {"linear-srgb", iccProfile("Linear sRGB"), "icc", false, false},
      {"linear-any-case", iccProfile("sRGB LiNeAr"), "icc", false, false},
      {"linear-gray", iccProfile("Gray linear", false, true), "icc", true, false},
      {"neither", iccProfile("Display P3"), "icc", false, false},
      // The chunk's keyword is not the profile's name: only the description counts.
      {"keyword-says-srgb", iccProfile("Display P3"), "sRGB", false, false},
      {"keyword-says-linear", iccProfile("sRGB IEC61966-2.1"), "Linear", false, true},
      // A profile whose name cannot be read may be any colour space.
      {"no-description", iccProfile("", false, false, false), "icc", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path source = dir / (c.name + ".png");
    // The gray flag must agree with the colour space inside the profile, as libpng drops a profile
    // that does not fit the image type.
    writePngWithProfile(source, c.profile, c.keyword, c.gray);
    const fs::path output = dir / ("out" + std::to_string(n++) + ".png");
    const ToolRun run = runTool({source.string(), output.string(), "256"});
    if (c.accepted) {
      EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
      EXPECT_TRUE(fs::exists(output)) << c.name;
    } else {
      EXPECT_EQ(run.status, 1) << c.name;
      // The refusal stands alone: no failure line follows it.
      EXPECT_EQ(run.err, kRefusedText) << c.name;
      EXPECT_FALSE(fs::exists(output)) << c.name;
    }
  }

  // The colours are the same ones accepted elsewhere, so only the 16 bits per channel can be the
  // reason for refusal.
  const fs::path deep = dir / "deep.png";
  writePng(deep, tenColours(), Layout::rgb16);
  // A text file with a PNG name: the content has to decide, not the extension.
  const fs::path text = dir / "notes.png";
  writeBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  for (const fs::path& source : {deep, text, dir / "missing.png"}) {
    const ToolRun run = runTool({source.string(), (dir / "out.png").string(), "256"});
    EXPECT_EQ(run.status, 1) << source;
    EXPECT_EQ(run.err, kRefusedText) << source;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

// The checksum PNG uses, computed bit by bit without a table. It starts from all ones and is
// inverted at the end.
uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Subtracting the lowest bit from 0 gives all ones when that bit is set and 0 otherwise, so
    // the constant is applied only after a 1 was shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The PNG with an animation control chunk (frame count `frames`) right after its header.
std::vector<uint8_t> withAnimationChunk(std::vector<uint8_t> png, uint32_t frames) {
  // The length of 8 counts only the two numbers in the data, frames and plays, not the type or the
  // checksum.
  std::vector<uint8_t> chunk = {0, 0, 0, 8, 'a', 'c', 'T', 'L'};
  for (uint32_t v : {frames, 0u})
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(v >> shift));
  // The checksum covers the type and the data but not the length, hence the 4 bytes skipped.
  const uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
  // The signature is 8 bytes and the header chunk 25: length 4, type 4, data 13, checksum 4. The
  // new chunk therefore lands at byte 33, ahead of the image data.
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // signature, then IHDR
  return png;
}

// A chunk of `type` whose length field says `claimed` but that holds only `data`.
std::vector<uint8_t> lyingChunk(const char* type, std::vector<uint8_t> data, uint32_t claimed) {
  std::vector<uint8_t> chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(claimed >> shift));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The checksum fits the bytes that are really there, so the length field is the only thing wrong
  // with the chunk.
  const uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
  return chunk;
}

TEST(PaletteToolInput, RefusesHostileSourcesWithoutWaitingOrAllocatingWhatTheyClaim) {
  const TempDir dir;
  writePng(dir / "plain.png", tenColours());
  const std::vector<uint8_t> plain = readBytes(dir / "plain.png");
  // A keyword, a zero byte and two letters: ten bytes of data under a length field that claims
  // almost 2 GiB.
  const std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP"}) {
    std::vector<uint8_t> png = plain;
    // 0x7FFFFFF0 is just below the largest length PNG allows, so the number alone does not make
    // the chunk invalid.
    const auto chunk = lyingChunk(type, text, 0x7FFFFFF0u);
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    writeBytes(dir / (std::string(type) + ".png"), png);
  }
  // Opening a FIFO for reading normally blocks until someone writes to it, and nobody does here. A
  // tool that waited would leave runTool waiting as well.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);

  for (const char* name : {"tEXt.png", "zTXt.png", "iTXt.png", "iCCP.png", "fifo.png"}) {
    const ToolRun run = runTool({(dir / name).string(), (dir / "out.png").string(), "256"});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.err, kRefusedText) << name;
    // 400 MiB leaves room for normal work, but filling a buffer of the claimed size would go far
    // beyond it.
    EXPECT_LT(run.peakKilobytes, 400 * 1024) << name;
    EXPECT_FALSE(fs::exists(dir / "out.png")) << name;
  }
}

// Both files carry the same still image and differ only in the frame count. Two frames are
// refused, while one frame is no animation and must go through.
TEST(PaletteToolInput, RefusesAnimatedPngs) {
  TempDir dir;
  writePng(dir / "still.png", tenColours(), Layout::rgb);
  const auto still = readBytes(dir / "still.png");
  writeBytes(dir / "animated.png", withAnimationChunk(still, 2));
  writeBytes(dir / "one-frame.png", withAnimationChunk(still, 1));
  const ToolRun animated = runTool({(dir / "animated.png").string(), (dir / "o1.png").string(), "256"});
  EXPECT_EQ(animated.status, 1);
  EXPECT_EQ(animated.err, kRefusedText);
  const ToolRun single = runTool({(dir / "one-frame.png").string(), (dir / "o2.png").string(), "256"});
  EXPECT_EQ(single.status, 0) << single.err;
}

// The error text tells the stages apart: the entry check prints the fixed refusal, whereas these
// files get past it and fail later under the failure prefix.
TEST(PaletteToolInput, OtherEightBitImagesPassTheCheckButFailInTheDecoder) {
  TempDir dir;
  // A 1 × 1 GIF and the headers of a baseline JPEG: one 8-bit image each.
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                    0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                     0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9};
  // A PNG whose header is sound but whose image data is cut short.
  writePng(dir / "whole.png", manyColours());
  auto png = readBytes(dir / "whole.png");
  // Half of the file still holds the complete header, so only decoding the image data can notice
  // the loss.
  png.resize(png.size() / 2);
  writeBytes(dir / "cut.png", png);
  writeBytes(dir / "tiny.gif", gif);
  writeBytes(dir / "tiny.jpg", jpeg);
  for (const char* name : {"tiny.gif", "tiny.jpg", "cut.png"}) {
    const ToolRun run = runTool({(dir / name).string(), (dir / "out.png").string(), "256"});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_THAT(run.err, StartsWith(kFailurePrefix)) << name;
    // Prefix plus newline would be a message without a reason, so the text has to be longer than
    // that.
    EXPECT_GT(run.err.size(), kFailurePrefix.size() + 1) << name << ": libpng's message is shown";
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_FALSE(fs::exists(dir / "out.png")) << name;
  }
}

TEST(PaletteToolInput, LimitsThePixelCount) {
  TempDir dir;
  // 53 × 754,717 = 40,000,001 pixels; 8,000 × 5,000 is exactly the limit.
  writePng(dir / "over.png", Pixels(53, 754717, {9, 9, 9, 255}), Layout::gray);
  // One pixel over the limit is enough to fail, and it is reported under the failure prefix, not
  // as a refusal.
  const ToolRun over = runTool({(dir / "over.png").string(), (dir / "o1.png").string(), "256"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, kFailurePrefix + "more than 40,000,000 pixels\n");
  EXPECT_FALSE(fs::exists(dir / "o1.png"));
  fs::remove(dir / "over.png");

  writePng(dir / "limit.png", Pixels(8000, 5000, {9, 9, 9, 255}), Layout::gray);
  // Exactly 40,000,000 pixels are still accepted. The image has one colour, so the result is exact
  // whatever its size.
  const ToolRun limit = runTool({(dir / "limit.png").string(), (dir / "o2.png").string(), "256"});
  EXPECT_EQ(limit.status, 0) << limit.err;
  EXPECT_EQ(limit.out, "colours 1 exact\n");
}

TEST(PaletteToolOutput, NeverReplacesAFileOrFollowsALink) {
  TempDir dir;
  const fs::path source = dir / "source.png";
  writePng(source, tenColours(), Layout::rgb);
  writeBytes(dir / "existing.png", {'k', 'e', 'e', 'p'});
  fs::create_symlink(dir / "existing.png", dir / "link-to-file.png");
  // The link's target does not exist, so a test for existence that follows links would report the
  // name as free. Creating the file through it would make nowhere.png, which is checked at the
  // end.
  fs::create_symlink(dir / "nowhere.png", dir / "dangling.png");
  for (const char* name : {"existing.png", "link-to-file.png", "dangling.png"}) {
    // Palette and posterize runs must both refuse each name, which makes six runs in all.
    for (const std::vector<std::string>& tail : {std::vector<std::string>{"256"}, {"posterize", "5"}}) {
      std::vector<std::string> arguments{source.string(), (dir / name).string()};
      arguments.insert(arguments.end(), tail.begin(), tail.end());
      const ToolRun run = runTool(arguments);
      EXPECT_EQ(run.status, 1) << name;
      // Two lines are expected, the fixed explanation and then the failure line.
      EXPECT_THAT(run.err, StartsWith("Output must be a new file.\n" + kFailurePrefix)) << name;
      // The failure line names the system's reason.
      EXPECT_GT(run.err.size(), std::string("Output must be a new file.\n").size() + kFailurePrefix.size() + 1) << name;
      EXPECT_EQ(run.out, "") << name;
    }
  }
  // Checked after all the runs, so neither the direct name nor the link may have changed a byte.
  EXPECT_EQ(readBytes(dir / "existing.png"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(dir / "nowhere.png"));
}

TEST(PaletteToolOutput, IsANewPrivateFile) {
  TempDir dir;
  writePng(dir / "source.png", tenColours(), Layout::rgb);
  const fs::path output = dir / "out.png";
  ASSERT_EQ(runTool({(dir / "source.png").string(), output.string(), "256"}).status, 0);
  const auto perms = fs::status(output).permissions();
  // Only the bits of the group and of others are tested; all of them must be off.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(PaletteToolExact, KeepsEveryColourInFirstAppearanceOrderWithoutLimits) {
  TempDir dir;
  const Pixels pixels = tenColours();
  writePng(dir / "source.png", pixels, Layout::rgb);
  // Even a limit of 0 does not apply to an exact palette.
  const ToolRun run = runTool({(dir / "source.png").string(), (dir / "out.png").string(), "256", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "colours 10 exact\n");
  EXPECT_EQ(run.err, "");
  const PngContents out = readPng(dir / "out.png");
  // Colour type 3 is PNG's indexed form.
  EXPECT_EQ(out.colorType, 3);
  // The order of the entries is checked as well as their values, and the next check compares each
  // decoded pixel with the source.
  EXPECT_EQ(out.palette, firstAppearance(pixels));
  EXPECT_EQ(out.rgba, pixels.rgba);
}

TEST(PaletteToolExact, GivesAllFullyTransparentPixelsOneEntry) {
  TempDir dir;
  Pixels pixels(4, 3, {10, 20, 30, 255});
  // Three transparent pixels with different hidden colours: counted by their raw bytes the image
  // would have five colours, but they share one entry and make it three.
  pixels.set(1, 0, {200, 0, 0, 0});
  pixels.set(2, 0, {0, 200, 0, 0});
  pixels.set(3, 1, {1, 2, 3, 0});
  pixels.set(0, 2, {50, 60, 70, 128});
  writePng(dir / "source.png", pixels);
  const ToolRun run = runTool({(dir / "source.png").string(), (dir / "out.png").string(), "256"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "colours 3 exact\n");
  const PngContents out = readPng(dir / "out.png");
  using C = std::array<uint8_t, 4>;
  // In an exact palette the transparent entry stays where it first appeared, here second, and its
  // hidden colour becomes zero. The half-transparent colour keeps its alpha of 128.
  EXPECT_EQ(out.palette, (std::vector<C>{{10, 20, 30, 255}, {0, 0, 0, 0}, {50, 60, 70, 128}}));
}

TEST(PaletteToolApproximate, ReservesTheTransparentEntryAndKeepsAlpha) {
  TempDir dir;
  Pixels pixels = manyColours(80, 60);
  // The left ten columns are transparent with 60 different hidden reds, all of which must end up
  // in the one reserved entry.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 10; ++x) pixels.set(x, y, {static_cast<uint8_t>(y), 7, 7, 0});
  writePng(dir / "source.png", pixels);
  const ToolRun run = runTool({(dir / "source.png").string(), (dir / "out.png").string(), "16"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "colours 16 approximate\n");
  const PngContents out = readPng(dir / "out.png");
  ASSERT_EQ(out.palette.size(), 16u);
  // The reserved entry is the last of the 16 and counts towards the request, which leaves 15 for
  // the opaque colours.
  EXPECT_EQ(out.palette.back(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  for (size_t i = 0; i + 1 < out.palette.size(); ++i) EXPECT_EQ(out.palette[i][3], 255) << i;
  // Alpha must survive in each pixel, so no opaque pixel may get the transparent entry and no
  // transparent one an opaque entry.
  for (size_t i = 0; i < pixels.rgba.size(); i += 4)
    EXPECT_EQ(out.rgba[i + 3], pixels.rgba[i + 3]) << "pixel " << i / 4;
}

TEST(PaletteToolApproximate, DeclinesBeyondTheLimitsBeforeMakingAnyOutput) {
  TempDir dir;
  writePng(dir / "opaque.png", manyColours(), Layout::rgb);
  // Eight entries cannot reproduce this many colours, so a limit of 0 must decline with status 3.
  // The image is opaque, so the alpha error in the message is 0.
  const ToolRun strict = runTool({(dir / "opaque.png").string(), (dir / "o1.png").string(), "8", "0"});
  EXPECT_EQ(strict.status, 3);
  EXPECT_EQ(declinedAlphaError(strict.err), 0) << strict.err;
  EXPECT_EQ(strict.out, "");
  EXPECT_FALSE(fs::exists(dir / "o1.png"));

  // The same image and count succeed without a real limit, which shows that the limit alone caused
  // the refusal above.
  const ToolRun loose = runTool({(dir / "opaque.png").string(), (dir / "o2.png").string(), "8", "inf"});
  EXPECT_EQ(loose.status, 0) << loose.err;
  EXPECT_EQ(loose.out, "colours 8 approximate\n");

  // Two colours for a ramp of alpha: one entry and the transparent one cannot keep alpha within 12.
  Pixels ramp(64, 4);
  // Alpha runs from 0 to 252 in steps of 4. An entry within 12 of its pixels spans 24 alpha levels
  // at most, far too few to cover 4 to 252.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) ramp.set(x, y, {static_cast<uint8_t>(x * 4), 90, 90, static_cast<uint8_t>(x * 4)});
  writePng(dir / "ramp.png", ramp);
  // No mean error limit is given here, so the run is declined for alpha alone.
  const ToolRun alpha = runTool({(dir / "ramp.png").string(), (dir / "o3.png").string(), "2"});
  EXPECT_EQ(alpha.status, 3);
  // A malformed message counts as 0 and fails this check too.
  EXPECT_GT(declinedAlphaError(alpha.err).value_or(0), 12) << alpha.err;
  EXPECT_FALSE(fs::exists(dir / "o3.png"));
}

TEST(PaletteToolApproximate, GivesIdenticalBytesOnEveryRun) {
  TempDir dir;
  Pixels pixels = manyColours(120, 90);
  // One row mixes fully transparent pixels with pixels of alpha 200, so the repeat covers partial
  // alpha and the reserved entry as well as opaque colours.
  for (int x = 0; x < 120; ++x) pixels.set(x, 45, {static_cast<uint8_t>(x), 0, 0, static_cast<uint8_t>(x % 3 == 0 ? 0 : 200)});
  writePng(dir / "source.png", pixels);
  // Both runs must succeed before the files are compared, since readBytes gives an empty vector
  // for a missing file and two of those would be equal.
  ASSERT_EQ(runTool({(dir / "source.png").string(), (dir / "a.png").string(), "64"}).status, 0);
  ASSERT_EQ(runTool({(dir / "source.png").string(), (dir / "b.png").string(), "64"}).status, 0);
  EXPECT_EQ(readBytes(dir / "a.png"), readBytes(dir / "b.png"));
}

// A value becomes (v + step / 2) rounded down to a multiple of the step, capped at 255. With step
// 5, 7 gives 9 and then 5, while 8 gives 10. With step 64, 224 gives 256, which the cap turns into
// 255.
TEST(PaletteToolPosterize, RoundsEachChannelToTheNearestMultipleOfTheStep) {
  TempDir dir;
  struct Case {
    int step;
    // Pairs of an input value and the value expected in the output, chosen on both sides of the
    // rounding boundaries.
    std::vector<std::pair<uint8_t, uint8_t>> values;
  };
  const std::vector<Case> cases = {
      {5, {{0, 0}, {2, 0}, {3, 5}, {7, 5}, {8, 10}, {252, 250}, {253, 255}, {255, 255}}},
      {64, {{0, 0}, {31, 0}, {32, 64}, {159, 128}, {160, 192}, {223, 192}, {224, 255}, {255, 255}}},
      {2, {{0, 0}, {1, 2}, {254, 254}, {255, 255}}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.values.size());
    Pixels pixels(n, 1);
    for (int i = 0; i < n; ++i) {
      const uint8_t v = c.values[static_cast<size_t>(i)].first;
      // Blue runs opposite to red and green, so a channel that is skipped or mixed up shows. The
      // gray layout writes only the red value.
      pixels.set(i, 0, {v, v, static_cast<uint8_t>(255 - v), 255});
    }
    for (const Layout layout : {Layout::rgb, Layout::gray}) {
      // Step and layout go into the file names because each output must be a new file.
      const std::string tag = std::to_string(c.step) + (layout == Layout::rgb ? "rgb" : "gray");
      writePng(dir / (tag + ".png"), pixels, layout);
      const ToolRun run = runTool({(dir / (tag + ".png")).string(), (dir / (tag + "-out.png")).string(), "posterize",
                                   std::to_string(c.step)});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, "");
      const PngContents out = readPng(dir / (tag + "-out.png"));
      // Posterizing must keep the kind of image: 2 is RGB and 0 is gray, and neither may become
      // indexed.
      EXPECT_EQ(out.colorType, layout == Layout::rgb ? 2 : 0) << tag;
      for (int i = 0; i < n; ++i) {
        const auto [from, to] = c.values[static_cast<size_t>(i)];
        EXPECT_EQ(out.rgba[static_cast<size_t>(i) * 4], to) << tag << " " << int(from);
        if (layout == Layout::rgb) {
          const int inverse = 255 - from;
          // The same rounding worked out for the inverse value: for an input of 31 with step 64 it
          // is 224, which gives 256 and is capped at 255.
          const int expected = std::min(255, (inverse + c.step / 2) - (inverse + c.step / 2) % c.step);
          EXPECT_EQ(out.rgba[static_cast<size_t>(i) * 4 + 2], expected) << tag << " blue " << inverse;
        }
      }
    }
  }
}

TEST(PaletteToolPosterize, TakesOpaqueImagesOnly) {
  TempDir dir;
  Pixels pixels(3, 3, {100, 100, 100, 255});
  // A single pixel at alpha 254, one short of opaque, must be enough to refuse the image.
  pixels.set(1, 1, {100, 100, 100, 254});
  writePng(dir / "source.png", pixels);
  const ToolRun run = runTool({(dir / "source.png").string(), (dir / "out.png").string(), "posterize", "5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Opaque inputs only for posterize.\n" + kFailurePrefix + "the image is not opaque\n");
  EXPECT_FALSE(fs::exists(dir / "out.png"));

  // An alpha channel that is fully opaque is fine.
  pixels.set(1, 1, {100, 100, 100, 255});
  writePng(dir / "opaque.png", pixels, Layout::grayAlpha);
  // The output name can be used again because the refused run left no file behind.
  EXPECT_EQ(runTool({(dir / "opaque.png").string(), (dir / "out.png").string(), "posterize", "5"}).status, 0);
}

}  // namespace
}  // namespace zendry::palette::testing
