#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/imaging/ImageFormat.hpp"
#include "core/jobs/JobState.hpp"

namespace zendry {

// Whether a copy of a source in another image format is made, refused with a sentence, or is no
// conversion at all because the target is the source's own format.
class ConversionPlan {
public:
    struct Convert {
        ImageFormat from;
        ImageFormat to;
        bool operator==(const Convert&) const = default;
    };
    struct Refused {
        std::string sentence;
        bool operator==(const Refused&) const = default;
    };
    struct Identity {
        bool operator==(const Identity&) const = default;
    };

    // The plan for a source and a requested target. Transparency is tested before greyscale.
    ConversionPlan(ImageFormat from, ImageFormat to, bool sourceIsGrayscale, bool sourceHasAlpha);

    static ConversionPlan convert(ImageFormat from, ImageFormat to) { return ConversionPlan(Convert{from, to}); }
    static ConversionPlan refused(std::string sentence) { return ConversionPlan(Refused{std::move(sentence)}); }
    static ConversionPlan identity() { return ConversionPlan(Identity{}); }

    const std::variant<Convert, Refused, Identity>& value() const { return value_; }
    // The sentence of a refused plan.
    std::optional<std::string> refusal() const;

    bool operator==(const ConversionPlan&) const = default;

    static const std::string& pngIsNotATarget();
    static const std::string& heicIsNotATarget();
    static const std::string& jpegIsNotATarget();
    static const std::string& transparentHEICIsNotAJPEG();
    static const std::string& grayscaleHEICIsNotAJPEG();
    // Raised by the conversion route when its HEIC decoder is missing, not by the plan.
    static const std::string& heicHasNoReferenceDecoder();
    // Raised by the worker when a PDF comes with an image target, not by the plan.
    static const std::string& pdfHasNoImageTarget();

    static constexpr std::array<ImageFormat, 2> offerableTargets{ImageFormat::webp, ImageFormat::avif};

    // The result note of a published conversion: "WebP copy · Zendry quality · original preserved".
    static std::string published(ImageFormat to);
    // Only a JPEG copy may be published when it is not smaller than its source.
    static bool mayGrow(std::optional<ImageFormat> to);
    static std::string noSmallerCopy(ImageFormat to);

private:
    explicit ConversionPlan(std::variant<Convert, Refused, Identity> value) : value_(std::move(value)) {}
    std::variant<Convert, Refused, Identity> value_;
};

// The suggestion to try WebP after a PNG got only a little smaller.
struct ConversionOffer {
    ImageFormat target = ImageFormat::webp;
    std::string title;
    std::string detail;

    bool operator==(const ConversionOffer&) const = default;

    // A copy that kept more than this share of the original's size disappoints.
    static constexpr double disappointingRatio = 0.75;

    // The offer for a finished job, or none: only a ready or unchanged PNG whose copy kept more than
    // three quarters of its size gets one.
    static std::optional<ConversionOffer> forResult(const std::string& sourceName, JobState state, int64_t originalBytes,
                                                    int64_t resultBytes);
};

}  // namespace zendry
