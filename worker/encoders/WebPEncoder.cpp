/*
 * Encodes a staged PNG with cwebp, decodes the copy again and judges it against the image's
 * pixels. The kind of the working copy, read from its leading bytes, decides whether a second,
 * lossless encode follows. A lossy copy that fails the comparison is only a lost candidate, while
 * a failed tool run, changed transparency or a failed lossless copy throws. The output path holds
 * the lossy copy first and is replaced when the lossless one wins.
 */
#include "worker/encoders/WebPEncoder.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/jobs/DeterministicPresets.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/driver/PlatformError.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/TransparencyCheck.hpp"

namespace zendry::webpencoder {

namespace {

constexpr const char* webpType = "org.webmproject.webp";

std::vector<std::string> argumentsFor(const std::vector<std::string>& preset, const std::filesystem::path& png,
                                      const std::filesystem::path& output) {
    // The preset is copied because the input path, -o and the output path are appended to it.
    std::vector<std::string> arguments = preset;
    arguments.push_back(png.string());
    arguments.emplace_back("-o");
    arguments.push_back(output.string());
    return arguments;
}

// Decodes one copy and judges it: a failed validation throws, changed transparency throws, a failed
// comparison gives its sentence.
std::optional<std::string> judge(const EncoderContext& context, const std::filesystem::path& file,
                                 const platform::Bitmap& image, const std::vector<uint8_t>& reference) {
    const std::shared_ptr<CheckedCopy> made =
        checkOutput(file, webpType, image.width, image.height, context.state->lastChecked);
    if (!checkTransparencyDrawingRaster(image, *made)) throw ZendryError(ErrorCode::webpTransparencyChanged);
    return compareRasters(made->raster(), reference, false);
}

void replaceWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The old copy is removed before the move, so a failed rename leaves nothing at the target and
    // the error names the file that could not be moved.
    removeQuietly(to);
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) throw PlatformError::file(error.value(), "moved", from.filename().string());
}

uint32_t littleEndian32(const unsigned char* p) {
    // Widening each byte before the shift keeps a top byte of 128 or more out of the sign bit of
    // an int. The bytes 16, 1, 0, 0 give 16 + 256 = 272.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

bool isLossless(const std::filesystem::path& file) {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    unsigned char head[12];
    // Twelve bytes cover a whole RIFF header: the tag, a four-byte size and the form type. A
    // shorter file counts as lossy, even if it starts like a PNG.
    if (std::fread(head, 1, sizeof head, in) != sizeof head) return false;
    static constexpr unsigned char pngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (std::memcmp(head, pngSignature, 8) == 0) return true;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) return false;
    // Walks the top-level chunks until an image chunk decides. Others, such as VP8X, ALPH or a
    // whole ANMF frame, are skipped, and running out of file ends the loop as lossy.
    while (true) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, sizeof chunk, in) != sizeof chunk) return false;
        if (std::memcmp(chunk, "VP8L", 4) == 0) return true;
        if (std::memcmp(chunk, "VP8 ", 4) == 0) return false;
        const uint64_t size = littleEndian32(chunk + 4);
        // RIFF pads chunks to an even length without counting the pad byte: a size of 5 skips 6.
        // The 64-bit type keeps the largest 32-bit size from wrapping to 0.
        const uint64_t skip = size + (size & 1);
        if (skip > static_cast<uint64_t>(INT64_MAX)) return false;
        if (::fseeko(in, static_cast<off_t>(skip), SEEK_CUR) != 0) return false;
    }
}

bool encode(const EncoderContext& context, const std::filesystem::path& png, const platform::Bitmap& image,
            const std::filesystem::path& output, ReferencePixels* shared) {
    const auto& lossyPreset = hasTransparency(image) ? deterministicpresets::webpLossyAlphaArguments()
                                                     : deterministicpresets::webpLossyArguments();
    if (context.run("cwebp", argumentsFor(lossyPreset, png, output)) != 0)
        throw ZendryError(refusals::encodeFailed("WebP"));
    ReferencePixels own(image);
    const std::vector<uint8_t>& reference = (shared ? *shared : own).pixels();
    // The verdict is kept rather than acted on, because a lossless source still has a second
    // candidate that can stand in for a rejected lossy copy.
    const std::optional<std::string> lossyVerdict = judge(context, output, image, reference);

    if (!isLossless(context.workingCopy)) {
        if (!lossyVerdict) return true;
        removeQuietly(output);
        return false;
    }

    const std::filesystem::path lossless = context.file("lossless.webp");
    if (context.run("cwebp", argumentsFor(deterministicpresets::webpLosslessArguments(), png, lossless)) != 0)
        throw ZendryError(refusals::encodeFailed("WebP"));
    // A lossless copy that differs is an error, not a lost candidate, so this throws even when the
    // lossy copy passed.
    if (const std::optional<std::string> verdict = judge(context, lossless, image, reference)) throw ZendryError(*verdict);

    // A rejected lossy copy is replaced whatever its size; otherwise the lossless one must be
    // strictly smaller, and a tie keeps the lossy copy.
    if (lossyVerdict || fileSize(lossless) < fileSize(output)) {
        replaceWith(lossless, output);
        return true;
    }
    std::error_code error;
    std::filesystem::remove(lossless, error);
    if (error) throw PlatformError::file(error.value(), "removed", lossless.filename().string());
    return true;
}

}  // namespace zendry::webpencoder
