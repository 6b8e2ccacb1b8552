/*
 * Decides from a decoded image's colour facts whether it can be compressed and whether its colours
 * must first become sRGB. The mode check turns sample type, colour model and depth into a refusal;
 * the profile check goes by the name first and tests the colours themselves only when the name
 * does not settle it.
 */
#include "worker/image/ColourChecks.hpp"

#include "base/ZendryError.hpp"
#include "core/files/PathName.hpp"
#include "worker/image/OutputValidation.hpp"

namespace zendry {

using platform::ColourModel;

std::optional<refusals::ColourMode> bitmapFacts(const platform::Bitmap& image) {
    // Without a colour space there is no model, so the image counts as neither RGB nor grey.
    const std::optional<ColourModel> model = image.colour ? image.colour->sampleModel() : std::nullopt;
    const bool isHDR = image.isFloat || (image.colour && image.colour->usesBT2100Transfer());
    const bool isCMYK = model == ColourModel::cmyk;
    const bool isRGBOrGray = model == ColourModel::rgb || model == ColourModel::grey;
    return refusals::colourmode::refusal(isHDR, isCMYK, image.bitsPerComponent, isRGBOrGray);
}

void checkColourMode(const platform::Bitmap& image) {
    if (const std::optional<refusals::ColourMode> verdict = bitmapFacts(image))
        throw ZendryError(refusals::colourmode::sentence(*verdict));
}

void refuseUndecodable(const platform::ImageProperties& properties, const std::string& title) {
    // A header depth of 16 gives the deep-bits refusal; a depth of 8, or none at all, gives the
    // damaged one.
    if (properties.depth && *properties.depth > 8)
        throw ZendryError(refusals::colourmode::sentence(refusals::ColourMode::deepBits));
    throw ZendryError(refusals::damaged(title));
}

std::optional<std::string> colourSpaceName(ImageFormat format, const platform::Bitmap& image, const std::string& profileName) {
    if (!image.colour) return std::nullopt;
    if (image.colour->usesBT2100Transfer()) throw ZendryError(refusals::hdrImage());
    // Grey and other images are never converted here.
    if (image.colour->sampleModel() != ColourModel::rgb) return std::nullopt;
    const std::string name = asciiLower(profileName);
    // "sRGB IEC61966-2.1" passes by name, "Linear sRGB" does not, and a missing name counts as
    // standard.
    const bool looksStandard = name.empty() ||
                               (name.find("srgb") != std::string::npos && name.find("linear") == std::string::npos) ||
                               name.find("gray") != std::string::npos;
    // A JPEG always takes the likeness test: its encoder is handed raw pixels.
    if (format != ImageFormat::jpeg && looksStandard) return std::nullopt;
    // Works on a copy so the image keeps its palette description. An indexed space is tested as
    // its base model, since that is what its colours are expressed in.
    platform::ColourSpace tested = *image.colour;
    if (tested.model == ColourModel::indexed && tested.base) {
        tested.model = *tested.base;
        tested.base.reset();
    }
    if (rendersAsSRGB(&tested)) return std::nullopt;
    // An empty name gets this far only for a JPEG; other formats have already returned above.
    return profileName.empty() ? std::string("unnamed") : profileName;
}

}  // namespace zendry
