#pragma once

#include "core/presentation/Loupe.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// Where the video comparison draws the original and the copy, under a divider or side by side, in view
// points from the top left of the comparison area.
struct VideoComparisonLayout {
    enum class Mode { divider, sideBySide };

    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool operator==(const Rect&) const = default;
    };

    struct Pane {
        Rect clip;     // the part of the view in which this side is visible
        Rect picture;  // where this side's whole picture is drawn; may be larger than the clip
        bool operator==(const Pane&) const = default;
    };

    Pane original;
    Pane copy;

    bool operator==(const VideoComparisonLayout&) const = default;

    // `fraction`: the divider's position across the area's width (held to 0 ... 1). With a loupe both
    // sides show its magnified picture at its origin.
    static VideoComparisonLayout make(Mode mode, SizeD area, SizeD video, double fraction,
                                      const std::optional<Loupe>& loupe);

    // The largest whole-point size of the same shape that fits in the area, larger than `size` when room
    // allows; (0, 0) for an empty size or area.
    static SizeD fitted(SizeD size, SizeD area);
    // The size of one pane: half the width side by side, the whole area under the divider.
    static SizeD viewport(Mode mode, SizeD area);
    // The help line under the video comparison, in the current language.
    static std::string caption();
};

namespace videocomparisonlayout {

inline constexpr std::array<VideoComparisonLayout::Mode, 2> allModes{VideoComparisonLayout::Mode::divider,
                                                                     VideoComparisonLayout::Mode::sideBySide};

// "divider", "sideBySide".
std::string_view rawValue(VideoComparisonLayout::Mode mode);
std::optional<VideoComparisonLayout::Mode> fromRawValue(std::string_view raw);

}  // namespace videocomparisonlayout
}  // namespace zendry
