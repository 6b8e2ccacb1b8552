#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/imaging/ImageFormat.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// One result in four short texts: the sizes, the saving, a change of format and the name the copy gets
// beside its original. Unlike a row, the saving here has no worth-saving threshold.
struct ResultSummary {
    std::optional<std::string> sizes;            // "2.1 MB → 1.2 MB"
    std::optional<std::string> reduction;        // "−42%"
    std::optional<std::string> containerChange;  // "PNG → WebP"
    std::optional<std::string> savesAs;          // "photo-zendry.webp"

    bool operator==(const ResultSummary&) const = default;

    static ResultSummary of(const std::string& sourceName, const std::optional<std::string>& artifact,
                            int64_t originalBytes, int64_t resultBytes, std::optional<ImageFormat> target,
                            Language language);
};

}  // namespace zendry
