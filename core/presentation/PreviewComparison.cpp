/*
 * Keeps the state of a side-by-side view: divider position, pages and loupe. Each change returns a
 * new value and leaves the old one as it was. Divider moves and page changes go through shared
 * clamping helpers, which keep them in range.
 */
#include "core/presentation/PreviewComparison.hpp"

#include "core/text/Presented.hpp"

#include <algorithm>
#include <cmath>

namespace zendry {

PageStepper PageStepper::make(int64_t index, int64_t count) {
    PageStepper p;
    p.count = std::max<int64_t>(count, 1);
    // Needs the count first: index 7 of 5 pages becomes 4, and a count of 0 has already been
    // raised to one page.
    p.index = std::min(std::max<int64_t>(index, 0), p.count - 1);
    return p;
}

PreviewComparison PreviewComparison::make(double fraction, bool isPDF, PageStepper pages, std::optional<Loupe> loupe) {
    return {clamp(fraction), isPDF, pages, loupe};
}

double PreviewComparison::clamp(double value) {
    // std::clamp would hand NaN back unchanged.
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

// Falls back to the middle when the view has no width; x = 150 of 200 gives 0.75.
double PreviewComparison::fractionFor(double x, double width) { return width > 0 ? clamp(x / width) : 0.5; }

PreviewComparison PreviewComparison::moved(double x, double width) const {
    auto c = *this;
    c.fraction = fractionFor(x, width);
    return c;
}

PreviewComparison PreviewComparison::nudged(double step) const {
    auto c = *this;
    c.fraction = clamp(fraction + step);
    return c;
}

bool PreviewComparison::grabsDivider(double x, double width) const {
    if (!loupe) return true;
    // With a loupe open only a strip around the divider takes hold of it: at width 400 and
    // fraction 0.5 that is x from 186 to 214.
    return std::abs(x - width * fraction) <= dividerGrip;
}

PreviewComparison PreviewComparison::showing(bool pdf) const {
    if (pdf == isPDF) return *this;
    // Pages and loupe belong to the kind shown before, so they start afresh, while the divider
    // stays where it was.
    return {fraction, pdf, PageStepper{}, std::nullopt};
}

PreviewComparison PreviewComparison::zoomed(std::optional<Loupe> l) const {
    auto c = *this;
    c.loupe = l;
    return c;
}

PreviewComparison PreviewComparison::counting(int64_t pageCount) const {
    auto c = *this;
    // A page beyond the new count moves to the last one.
    c.pages = PageStepper::make(pages.index, pageCount);
    return c;
}

PreviewComparison PreviewComparison::turning(int64_t by) const {
    auto c = *this;
    c.pages = pages.stepped(by);
    return c;
}

PreviewComparison PreviewComparison::fitting(SizeD pixels, SizeD viewport) const {
    if (!loupe || (loupe->imageSize == pixels && loupe->viewport == viewport)) return *this;
    return zoomed(loupe->resized(pixels, viewport));
}

std::string PreviewComparison::caption() const { return caption(language::current()); }

std::string PreviewComparison::caption(Language language) const {
    using catalogue::text;
    if (!loupe) {
        if (!isPDF) return text(Presented::captionImage, language);
        std::string s = text(Presented::captionPDF, language);
        if (pages.count >= 2) s += text(Presented::captionPDFPages, language);
        return s;
    }
    return text(isPDF ? Presented::captionLoupePDF : Presented::captionLoupeImage, language) +
           text(Presented::captionLoupeMove, language);
}

}  // namespace zendry
