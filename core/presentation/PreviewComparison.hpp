#pragma once

#include "core/presentation/Loupe.hpp"
#include "core/text/Language.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zendry {

// The page shown (from 0) and the page count; the count is at least 1 and the index within it.
struct PageStepper {
    int64_t index = 0;
    int64_t count = 1;

    static PageStepper make(int64_t index, int64_t count);
    bool canGoBack() const { return index > 0; }
    bool canGoForward() const { return index < count - 1; }
    PageStepper stepped(int64_t by) const { return make(index + by, count); }
    std::string label() const { return std::to_string(index + 1) + " / " + std::to_string(count); }
    bool operator==(const PageStepper&) const = default;
};

// The state of the comparison in the preview sheet: the divider, the PDF pages and the optional loupe.
struct PreviewComparison {
    double fraction = startingFraction;
    bool isPDF = false;
    PageStepper pages;
    std::optional<Loupe> loupe;

    static constexpr double startingFraction = 0.5;
    static constexpr double dividerGrip = 14.0;
    static constexpr double dividerStep = 0.05;
    static constexpr int pdfPageLongEdge = 2400;
    // The title chips over the pictures fade out as the divider comes this near their side.
    static constexpr double originalTitleFade = 0.08;
    static constexpr double copyTitleFade = 0.92;

    static PreviewComparison make(double fraction, bool isPDF, PageStepper pages, std::optional<Loupe> loupe = {});
    static double clamp(double value);
    static double fractionFor(double x, double width);

    PreviewComparison moved(double x, double width) const;
    PreviewComparison nudged(double step) const;
    bool grabsDivider(double x, double width) const;
    PreviewComparison showing(bool pdf) const;
    PreviewComparison zoomed(std::optional<Loupe> l) const;
    PreviewComparison counting(int64_t pageCount) const;
    PreviewComparison turning(int64_t by) const;
    // The loupe resized to a new picture size and viewport, keeping the same part of the picture in the
    // middle; unchanged when they are the loupe's own or there is no loupe.
    PreviewComparison fitting(SizeD pixels, SizeD viewport) const;
    // The divider's whole percent, truncated towards zero, as it is spoken and reported.
    int64_t percent() const { return static_cast<int64_t>(fraction * 100); }
    bool showsOriginalTitle() const { return fraction > originalTitleFade; }
    bool showsCopyTitle() const { return fraction < copyTitleFade; }
    std::string caption() const;
    std::string caption(Language language) const;

    bool operator==(const PreviewComparison&) const = default;
};

}  // namespace zendry
