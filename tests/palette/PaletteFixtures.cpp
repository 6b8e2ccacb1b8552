/*
 * Makes the image files that the palette tests feed to the tool, reads its results back and runs
 * it. Plain PNGs go through libpng's simplified interface, while a PNG with an ICC profile needs
 * the lower-level one, and the profile itself is put together byte by byte. Errors from libpng
 * become std::runtime_error. runTool keeps the child's output in a temporary folder and reads it
 * after the child has ended.
 */
#include "tests/palette/PaletteFixtures.hpp"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// POSIX leaves this declaration to the program; runTool passes it on so that the child gets the
// same environment.
extern char** environ;

namespace zendry::palette::testing {

namespace fs = std::filesystem;

Pixels::Pixels(int w, int h, std::array<uint8_t, 4> fill) : width(w), height(h) {
  rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], fill.data(), 4);
}

// The coordinates are not checked: x must be below width and y below height.
void Pixels::set(int x, int y, std::array<uint8_t, 4> c) { std::memcpy(at(x, y), c.data(), 4); }

// Converts the RGBA pixels to the layout's own packed samples, then lets libpng write them.
// Channels the layout lacks are dropped, not blended in. A row stride of 0 tells libpng that rows
// follow each other without padding.
void writePng(const fs::path& path, const Pixels& pixels, Layout layout) {
  // libpng requires the structure to be zeroed before the version is set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pixels.width);
  image.height = static_cast<png_uint_32>(pixels.height);
  std::vector<uint8_t> buffer;
  const size_t count = static_cast<size_t>(pixels.width) * pixels.height;
  switch (layout) {
    case Layout::rgba:
      image.format = PNG_FORMAT_RGBA;
      buffer = pixels.rgba;
      break;
    case Layout::rgb:
      image.format = PNG_FORMAT_RGB;
      for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c) buffer.push_back(pixels.rgba[i * 4 + c]);
      break;
    case Layout::gray:
      image.format = PNG_FORMAT_GRAY;
      // Gray is the red channel as it stands, with no brightness computed from the three, so a
      // pixel {v, v, 255 - v} is written as v.
      for (size_t i = 0; i < count; ++i) buffer.push_back(pixels.rgba[i * 4]);
      break;
    case Layout::grayAlpha:
      image.format = PNG_FORMAT_GA;
      for (size_t i = 0; i < count; ++i) {
        buffer.push_back(pixels.rgba[i * 4]);
        buffer.push_back(pixels.rgba[i * 4 + 3]);
      }
      break;
    // The 16-bit samples need a buffer of their own type, so this layout writes its file here and
    // returns.
    case Layout::rgb16: {
      image.format = PNG_FORMAT_LINEAR_RGB;
      std::vector<uint16_t> wide;
      // Multiplying by 257 stretches 0..255 over the full 16-bit range: 255 × 257 = 65,535.
      for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) wide.push_back(static_cast<uint16_t>(pixels.rgba[i * 4 + c] * 257));
      // The first 0 after the path asks libpng not to reduce the samples to 8 bits; the test that
      // refuses deep images depends on it.
      if (!png_image_write_to_file(&image, path.c_str(), 0, wide.data(), 0, nullptr))
        throw std::runtime_error(image.message);
      return;
    }
  }
  if (!png_image_write_to_file(&image, path.c_str(), 0, buffer.data(), 0, nullptr))
    throw std::runtime_error(image.message);
}

namespace {

// ICC numbers are stored with the highest byte first. The four bytes must already exist in the
// vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}

void append(std::vector<uint8_t>& b, const char* four) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(four[i]));
}

void append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

}  // namespace

// Lays the profile out as a 128-byte header, a tag count, a table of 12 bytes per tag and then the
// tag data. The header is filled last because it holds the total size. Without a description the
// tag is still built but gets neither a table entry nor data.
std::vector<uint8_t> iccProfile(const std::string& description, bool version4, bool gray, bool withDescription) {
  std::vector<uint8_t> tag;
  if (version4) {
    append(tag, "mluc");
    append32(tag, 0);
    append32(tag, 1);   // records
    append32(tag, 12);  // record size
    tag.push_back('e');
    tag.push_back('n');
    tag.push_back('U');
    tag.push_back('S');
    // The length counts bytes, and each character takes two in UTF-16.
    append32(tag, static_cast<uint32_t>(description.size() * 2));
    // The text starts 28 bytes into the tag: 16 bytes of type, reserved field, record count and
    // record size, then one 12-byte record.
    append32(tag, 28);
    // A zero high byte turns a character into UTF-16 only for ASCII, so descriptions must stay
    // within it.
    for (char c : description) {
      tag.push_back(0);
      tag.push_back(static_cast<uint8_t>(c));
    }
  } else {
    append(tag, "desc");
    append32(tag, 0);
    // The count of the version 2 text includes its closing zero byte.
    append32(tag, static_cast<uint32_t>(description.size() + 1));
    for (char c : description) tag.push_back(static_cast<uint8_t>(c));
    tag.push_back(0);
    tag.resize(tag.size() + 4 + 2 + 1 + 67, 0);  // empty Unicode and ScriptCode parts
  }
  while (tag.size() % 4) tag.push_back(0);
  // A white point tag as well, so that a profile without a description still has one tag.
  std::vector<uint8_t> white;
  append(white, "XYZ ");
  append32(white, 0);
  // X, Y and Z as fixed-point numbers with 16 fraction bits: 0xF6D6 / 65,536 = 0.9642, then 1.0
  // and 0.8249.
  append32(white, 0x0000F6D6);
  append32(white, 0x00010000);
  append32(white, 0x0000D32D);

  // And a copyright text of varied letters: libpng reads profiles whose chunk is very short as cut off.
  std::vector<uint8_t> copyright;
  append(copyright, "text");
  append32(copyright, 0);
  uint32_t state = 12345;
  for (int i = 0; i < 160; ++i) {
    // A fixed seed and arithmetic that wraps at 32 bits give the same letters on every run. The
    // letter comes from the upper bits, as the low bits of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    copyright.push_back(static_cast<uint8_t>('a' + (state >> 16) % 26));
  }
  copyright.push_back(0);
  while (copyright.size() % 4) copyright.push_back(0);

  std::vector<std::pair<const char*, const std::vector<uint8_t>*>> tags;
  if (withDescription) tags.emplace_back("desc", &tag);
  tags.emplace_back("wtpt", &white);
  tags.emplace_back("cprt", &copyright);
  std::vector<uint8_t> p(128, 0);
  append32(p, static_cast<uint32_t>(tags.size()));
  // The first data byte follows the header (128), the count (4) and the table: 168 with three
  // tags, 156 with two. Each tag was padded to a multiple of four, so adding up the sizes keeps
  // every offset aligned.
  size_t offset = 132 + 12 * tags.size();
  for (const auto& [signature, data] : tags) {
    append(p, signature);
    append32(p, static_cast<uint32_t>(offset));
    append32(p, static_cast<uint32_t>(data->size()));
    offset += data->size();
  }
  // The data must follow in the same order as the table, or the offsets would point at other tags.
  for (const auto& entry : tags)
    for (uint8_t byte : *entry.second) p.push_back(byte);

  put32(p, 0, static_cast<uint32_t>(p.size()));
  put32(p, 8, version4 ? 0x04200000 : 0x02100000);
  std::memcpy(&p[12], "mntr", 4);
  // libpng accepts a gray profile only in a gray image and an RGB one only in a colour image, so
  // this flag must match the one given to writePngWithProfile.
  std::memcpy(&p[16], gray ? "GRAY" : "RGB ", 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  put32(p, 68, 0x0000F6D6);  // D50
  put32(p, 72, 0x00010000);
  put32(p, 76, 0x0000D32D);
  return p;
}

void writePngWithProfile(const fs::path& path, const std::vector<uint8_t>& profile, const std::string& keyword,
                         bool gray) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot create " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where both the structures and the file
  // are released before throwing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("libpng failed writing a profile fixture");
  }
  png_init_io(png, file);
  const int width = 4;
  const int height = 2;
  png_set_IHDR(png, info, width, height, 8, gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The keyword is only the chunk's label and is independent of the description inside the
  // profile, so the two can disagree.
  png_set_iCCP(png, info, keyword.c_str(), 0, profile.data(), static_cast<png_uint_32>(profile.size()));
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * (gray ? 1 : 3));
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 20);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Opens the file twice: first for the type, depth and palette as stored, then for the pixels
// decoded to RGBA, a step that would hide the stored form.
PngContents readPng(const fs::path& path) {
  PngContents contents;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error("libpng failed reading " + path.string());
  }
  png_init_io(png, file);
  png_read_info(png, info);
  contents.colorType = png_get_color_type(png, info);
  contents.bitDepth = png_get_bit_depth(png, info);
  png_colorp plte = nullptr;
  int entries = 0;
  // An image without a palette leaves contents.palette empty.
  if (png_get_PLTE(png, info, &plte, &entries) & PNG_INFO_PLTE) {
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // The alpha list may be missing or shorter than the palette; alphaCount then stays 0 or small
    // and later entries count as opaque.
    png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
    for (int i = 0; i < entries; ++i)
      contents.palette.push_back({plte[i].red, plte[i].green, plte[i].blue, i < alphaCount ? alpha[i] : uint8_t{255}});
  }
  // The palette arrays belong to libpng's structures, so they had to be copied before this call.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) throw std::runtime_error(image.message);
  // The format has to be set between the two calls: the first fills the structure from the header,
  // and the buffer size below depends on the format.
  image.format = PNG_FORMAT_RGBA;
  contents.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, contents.rgba.data(), 0, nullptr)) throw std::runtime_error(image.message);
  return contents;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error, so callers that compare files
// should first know they exist.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun runTool(const std::vector<std::string>& arguments) {
  const TempDir captures;
  const std::string program = std::string(ZENDRY_STAGE_LIBEXEC) + "/ZendryPalette";
  const std::string outPath = (captures / "out").string();
  const std::string errPath = (captures / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files, not pipes, so the child cannot stall on a full pipe while the parent
  // only waits.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // The array holds pointers into program and arguments, which outlive the call, and must end with
  // a null pointer.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so any value but 0 means that no child was
  // started.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  rusage usage{};
  // Waits again when a signal interrupts the call. wait4 also reports the resources used by this
  // one child.
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  ToolRun run;
  run.peakKilobytes = usage.ru_maxrss;
  // A child killed by a signal gives 128 plus its number, for example 139 for signal 11, which no
  // test can confuse with the tool's own 0 to 3.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto out = readBytes(outPath);
  const auto err = readBytes(errPath);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

}  // namespace zendry::palette::testing
