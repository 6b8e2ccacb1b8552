/*
 * Turns one accepted image into a new PNG, either posterized or indexed against a palette, and
 * reports the outcome as an exit status. runPaletteTool parses the arguments and gives the request
 * to a Run, which opens the source, judges its headers and decodes it to RGBA before taking one of
 * the two paths. Decoding has to come first because it fills the pixel buffer and the colour and
 * alpha flags that both paths read. Both paths end in the same writer, which creates a new file
 * and removes it again if writing fails.
 */
#include "palette/PaletteTool.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "palette/CommandLine.hpp"
#include "palette/PaletteFinish.hpp"
#include "palette/PaletteSearch.hpp"
#include "palette/SourceAcceptance.hpp"

namespace zendry::palette {

namespace {

// Bounds memory: at four bytes per pixel the decoded buffer takes at most 160,000,000 bytes.
constexpr int64_t kMaxPixels = 40'000'000;

constexpr std::string_view kRefused = "Requires an accepted sRGB or gray PNG with at most 8 bits per channel.\n";
constexpr std::string_view kOpaqueOnly = "Opaque inputs only for posterize.\n";
constexpr std::string_view kNotNew = "Output must be a new file.\n";

void put(FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Serves one request per object: the alpha flags are raised but not lowered again, so a second run
// would inherit those of the first.
class Run {
public:
    Run(FILE* out, FILE* err) : out_(out), err_(err) {}

    ExitStatus run(const Request& request);

private:
    // The failure line: the message libpng left in the image's control structure (the source's unless
    // another is named), or, when it left none, the reason given.
    ExitStatus failed(std::string_view reason, const png_image* image = nullptr) {
        if (!image) image = &source_;
        const std::string_view message(image->message, strnlen(image->message, sizeof image->message));
        put(err_, "PNG palette compression failed: ");
        put(err_, message.empty() ? reason : message);
        put(err_, "\n");
        return ExitStatus::failed;
    }

    ExitStatus readSource(const Request& request);
    ExitStatus posterize(const Request& request);
    ExitStatus reduce(const Request& request);
    ExitStatus write(const std::string& path, png_image& image, const void* buffer, const void* colourMap);

    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    FILE* out_;
    FILE* err_;
    std::unique_ptr<FILE, FileCloser> file_;
    // After decoding, this still supplies the output's width and height, and its message for
    // failure lines.
    png_image source_{};
    bool colourSource_ = false;
    std::vector<uint8_t> pixels_;
    bool translucent_ = false;
    bool transparent_ = false;
};

ExitStatus Run::run(const Request& request) {
    file_.reset(openSource(request.source));
    const auto facts = file_ ? readSourceFacts(file_.get()) : std::nullopt;
    // A JPEG or GIF can pass this test too, because its facts are also read; it then fails in
    // readSource, where libpng is the decoder.
    if (!facts || !acceptedSource(*facts)) {
        put(err_, kRefused);
        return ExitStatus::failed;
    }
    try {
        // From readSource, `written` means that the pixels are ready, not that a file exists.
        if (const ExitStatus status = readSource(request); status != ExitStatus::written) return status;
        return request.mode == Request::Mode::posterize ? posterize(request) : reduce(request);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    }
}

ExitStatus Run::readSource(const Request& request) {
    source_ = png_image{};
    source_.version = PNG_IMAGE_VERSION;
    // The same open file the facts came from, so the pixels are those of the file that was judged.
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0 || !png_image_begin_read_from_stdio(&source_, file_.get()))
        return failed("the source cannot be read");
    const int64_t width = source_.width;
    const int64_t height = source_.height;
    // Each side is bounded before the product is formed, so the product is at most 1.6e15 and fits
    // in int64_t.
    if (width < 1 || width > kMaxPixels || height < 1 || height > kMaxPixels || width * height > kMaxPixels ||
        (source_.format & PNG_FORMAT_FLAG_LINEAR)) {
        png_image_free(&source_);
        return failed(source_.format & PNG_FORMAT_FLAG_LINEAR ? "more than 8 bits per channel"
                                                              : "more than 40,000,000 pixels");
    }
    // Has to be taken before the next line replaces the source's own format with the one wanted
    // for decoding.
    colourSource_ = (source_.format & PNG_FORMAT_FLAG_COLOR) != 0;
    source_.format = PNG_FORMAT_RGBA;
    try {
        pixels_.resize(PNG_IMAGE_SIZE(source_));
    } catch (const std::bad_alloc&) {
        // The read has begun but not finished, so libpng's state is released here before run turns
        // the exception into a message.
        png_image_free(&source_);
        throw;
    }
    // This call frees libpng's state on success and on failure, so no png_image_free follows it.
    if (!png_image_finish_read(&source_, nullptr, pixels_.data(), 0, nullptr))
        return failed("the source's pixels cannot be read");

    const size_t count = static_cast<size_t>(width * height);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t alpha = pixels_[i * 4 + 3];
        // Alpha 0 also counts as translucent, so an image with transparent pixels gets the
        // four-channel palette in reduce.
        translucent_ = translucent_ || alpha < 255;
        transparent_ = transparent_ || alpha == 0;
    }
    if (request.mode == Request::Mode::posterize && translucent_) {
        put(err_, kOpaqueOnly);
        return failed("the image is not opaque");
    }
    // Every fully transparent pixel carries one colour, so they all share one palette entry.
    if (transparent_) {
        for (size_t i = 0; i < count; ++i)
            if (pixels_[i * 4 + 3] == 0) std::memset(&pixels_[i * 4], 0, 3);
    }
    return ExitStatus::written;
}

ExitStatus Run::posterize(const Request& request) {
    const int step = request.step;
    const int half = step / 2;
    std::array<uint8_t, 256> rounded{};
    // Rounds to the nearest multiple of the step, capped at 255. With step 16, half is 8: 23 gives
    // 31 - 15 = 16, 24 gives 32 - 0 = 32, and 255 gives 263 - 7 = 256, stored as 255.
    for (int v = 0; v < 256; ++v)
        rounded[static_cast<size_t>(v)] = static_cast<uint8_t>(std::min(255, (v + half) - ((v + half) % step)));
    const size_t count = static_cast<size_t>(source_.width) * source_.height;
    const size_t channels = colourSource_ ? 3 : 1;
    std::vector<uint8_t> samples(count * channels);
    // A gray source was decoded with equal red, green and blue, so its first channel is enough.
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < channels; ++c) samples[i * channels + c] = rounded[pixels_[i * 4 + c]];
    // Assigning an empty vector gives the memory back before encoding; clear() would keep the
    // capacity.
    pixels_ = std::vector<uint8_t>();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = source_.width;
    image.height = source_.height;
    image.format = colourSource_ ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    image.flags = PNG_IMAGE_FLAG_FAST;
    return write(request.output, image, samples.data(), nullptr);
}

ExitStatus Run::reduce(const Request& request) {
    const int axes = translucent_ ? 7 : 6;
    const RgbaImage rgba{static_cast<int>(source_.width), static_cast<int>(source_.height), pixels_.data()};
    std::vector<uint8_t> indices(static_cast<size_t>(rgba.pixelCount()));
    Palette palette{};
    const Quantized result = quantize(rgba, indices, request.colours, palette, transparent_, axes);
    if (result.count < 1) return failed("no palette was found");
    // The error limits concern approximate palettes: the alpha limit applies to each of them, the
    // mean limit when the request sets one. Declining happens before write, so no output file is
    // created.
    if (!result.exact) {
        const PaletteError error = paletteError(rgba, indices, palette);
        if (error.alphaError > kMaxAlphaError || (request.maxMeanError && error.meanError > *request.maxMeanError)) {
            std::array<char, 64> mean{};
            const auto end =
                std::to_chars(mean.data(), mean.data() + mean.size(), error.meanError, std::chars_format::fixed, 2).ptr;
            std::string line = "Palette declined: mean error ";
            line.append(mean.data(), end);
            line += ", alpha error " + std::to_string(error.alphaError) + ".\n";
            put(err_, line);
            return ExitStatus::declined;
        }
    }
    pixels_ = std::vector<uint8_t>();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = source_.width;
    image.height = source_.height;
    image.format = translucent_ ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
    image.flags = PNG_IMAGE_FLAG_FAST;
    image.colormap_entries = static_cast<png_uint_32>(result.count);
    std::vector<uint8_t> colourMap;
    // Entries are packed to match the colour-map format chosen above: 5 entries take 15 bytes when
    // opaque and 20 with alpha.
    for (int i = 0; i < result.count; ++i) {
        const Rgba& e = palette[static_cast<size_t>(i)];
        colourMap.insert(colourMap.end(), e.begin(), e.begin() + (translucent_ ? 4 : 3));
    }
    const ExitStatus status = write(request.output, image, indices.data(), colourMap.data());
    if (status == ExitStatus::written) {
        const std::string line =
            "colours " + std::to_string(result.count) + (result.exact ? " exact\n" : " approximate\n");
        put(out_, line);
    }
    return status;
}

// Expects tightly packed rows, as the stride of 0 tells libpng, and a null `colourMap` when the
// format is not indexed. The unlink calls are reached after O_EXCL has succeeded, so they concern
// a name that this call created.
ExitStatus Run::write(const std::string& path, png_image& image, const void* buffer, const void* colourMap) {
    // Never follows a link and never replaces a file that is already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        put(err_, kNotNew);
        return failed(std::strerror(errno));
    }
    FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        // close and unlink may change errno, so the cause is saved first.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return failed(std::strerror(error));
    }
    const bool wrote = png_image_write_to_stdio(&image, stream, 0, buffer, 0, colourMap) != 0;
    png_image_free(&image);
    const int writeError = errno;
    // fclose writes out the buffered tail, so its failure means an incomplete file even when
    // libpng reported success.
    const bool closed = std::fclose(stream) == 0;
    const int closeError = errno;
    if (!wrote || !closed) {
        ::unlink(path.c_str());
        // Names the output image so that libpng's message about writing is preferred to the errno
        // text.
        return failed(std::strerror(!wrote ? writeError : closeError), &image);
    }
    return ExitStatus::written;
}

}  // namespace

ExitStatus runPaletteTool(const std::vector<std::string>& arguments, FILE* out, FILE* err) {
    const auto request = parseArguments(arguments);
    if (!request) {
        put(err, kUsage);
        return ExitStatus::usage;
    }
    return Run(out, err).run(*request);
}

}  // namespace zendry::palette
