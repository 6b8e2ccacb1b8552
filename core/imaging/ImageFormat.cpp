/*
 * Answers every question about a format from one constant table, and finds a format again from its
 * extension, raw value or type identifier.
 */
#include "core/imaging/ImageFormat.hpp"

#include "core/files/PathName.hpp"

namespace zendry::imageformat {

namespace {
struct Facts {
    const char* raw;
    const char* title;
    const char* extension;
    const char* uti;
    int64_t pixelCeiling;
    int megapixelCeiling;
    int64_t sideCeiling;
};

// The enum value is the row index, so the rows must stay in the enum's declaration order. The two
// pixel ceilings state one limit in different units and must change together. Where the side
// ceiling equals the pixel ceiling, it adds no limit of its own.
const Facts& facts(ImageFormat f) {
    static const Facts table[] = {
        {"png", "PNG", "png", "public.png", 40'000'000, 40, 40'000'000},
        {"jpeg", "JPEG", "jpg", "public.jpeg", 40'000'000, 40, 40'000'000},
        {"webp", "WebP", "webp", "org.webmproject.webp", 40'000'000, 40, 16'383},
        {"avif", "AVIF", "avif", "public.avif", 40'000'000, 40, 32'768},
        {"heic", "HEIC", "heic", "public.heic", 120'000'000, 120, 120'000'000},
    };
    return table[static_cast<int>(f)];
}
}  // namespace

std::string rawValue(ImageFormat f) { return facts(f).raw; }
std::string title(ImageFormat f) { return facts(f).title; }
std::string fileExtension(ImageFormat f) { return facts(f).extension; }
std::string uti(ImageFormat f) { return facts(f).uti; }
int64_t pixelCeiling(ImageFormat f) { return facts(f).pixelCeiling; }
int megapixelCeiling(ImageFormat f) { return facts(f).megapixelCeiling; }
int64_t sideCeiling(ImageFormat f) { return facts(f).sideCeiling; }

// Accepts more spellings than `fileExtension` returns: "JPEG" gives jpeg, whose own extension is
// "jpg", and "heif" counts as heic here although the generic HEIF identifier does not.
std::optional<ImageFormat> fromFileExtension(const std::string& extension) {
    const std::string e = asciiLower(extension);
    if (e == "png") return ImageFormat::png;
    if (e == "jpg" || e == "jpeg") return ImageFormat::jpeg;
    if (e == "webp") return ImageFormat::webp;
    if (e == "avif") return ImageFormat::avif;
    if (e == "heic" || e == "heif") return ImageFormat::heic;
    return std::nullopt;
}

std::optional<ImageFormat> fromRawValue(const std::string& raw) {
    for (ImageFormat f : allCases)
        if (raw == facts(f).raw) return f;
    return std::nullopt;
}

// Gives nothing for the generic HEIF identifier, which the overload taking a parsed container
// resolves.
std::optional<ImageFormat> fromUTI(const std::string& u) {
    for (ImageFormat f : allCases)
        if (u == facts(f).uti) return f;
    return std::nullopt;
}

}  // namespace zendry::imageformat
