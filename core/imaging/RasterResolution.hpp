#pragma once

#include "platform/pdf/PdfContentScanner.hpp"

#include <vector>

namespace zendry {

// At how many pixels per inch the sharpest image of a PDF page is placed: the page's content is walked
// with its transformation matrix through q, Q, cm and nested forms, and every image drawn is measured
// in its placed size. Whatever the walk cannot measure gives the caller's limit.
class RasterResolution final {
public:
    // min(sharpest, limit); 0 for a page without images.
    static double sharpest(const platform::PdfContentPage& page, double limit);

    struct Transform {
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
        // This transform applied first, then `then`.
        Transform concat(const Transform& then) const;
        bool operator==(const Transform&) const = default;
    };

private:
    explicit RasterResolution(double limit) : limit_(limit) {}
    void scan(const platform::PdfContentStream& stream);
    void unmeasurable();
    void drawXObject(platform::PdfContentScanner& scanner);
    static const platform::PdfContentScanner::OperatorTable<RasterResolution>& operators();

    double limit_;
    Transform matrix_;
    std::vector<Transform> saved_;
    int depth_ = 0;
    int streams_ = 0;
    double sharpest_ = 0;
};

}  // namespace zendry
