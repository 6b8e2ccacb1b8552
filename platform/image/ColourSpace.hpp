#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendry::platform {

enum class ColourModel { rgb, grey, cmyk, indexed, lab };

// Coding-independent code points (ITU-T H.273) as nclx boxes, PNG cICP chunks and ICC cicp tags carry them.
struct Cicp {
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
    bool fullRange = true;
    bool operator==(const Cicp&) const = default;
};

// What a decoded image says about its colours. An untagged image has neither ICC data nor CICP
// and renders as sRGB (or the sRGB tone curve for grey).
struct ColourSpace {
    ColourModel model = ColourModel::rgb;
    std::optional<ColourModel> base;  // the model behind an indexed (palette) image
    std::vector<uint8_t> icc;
    std::optional<Cicp> cicp;

    bool operator==(const ColourSpace&) const = default;

    // The model of the samples: the base model for an indexed image.
    std::optional<ColourModel> sampleModel() const;
    // PQ or HLG transfer, from the CICP or from a cicp tag in the ICC data.
    bool usesBT2100Transfer() const;
    // The ICC profile's description, empty when there is none or it cannot be read.
    std::string profileDescription() const;

    static ColourSpace sRGB();
    static ColourSpace grey();
    // The ICC data of the sRGB space (what a converted image is tagged with).
    static const std::vector<uint8_t>& sRGBProfileData();
};

// The description of an ICC profile in memory; none when the data is not a readable profile.
std::optional<std::string> iccDescription(const std::vector<uint8_t>& icc);

// The name a PNG sRGB chunk gives its colour space.
inline constexpr const char* kSRGBProfileName = "sRGB IEC61966-2.1";

}  // namespace zendry::platform
