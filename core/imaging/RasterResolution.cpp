/*
 * Walks a PDF page's content streams and records the highest pixel density at which an image is
 * placed. Operator handlers keep the current matrix and its saved stack, and drawing a form scans
 * its stream recursively with that same state. Anything unmeasurable sets the result to infinity,
 * which later images cannot lower and which the final minimum turns into the caller's limit.
 */
#include "core/imaging/RasterResolution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zendry {

namespace {
// Forms nested this deep are not followed.
constexpr int kDeepestStream = 16;
// Forms that draw other forms several times multiply the work at every level; a page that needs more
// content streams than this is not measured.
constexpr int kMostStreams = 2000;
}  // namespace

// Order matters: a shift of 10 followed by a scale of 2 gives tx 20, while the scale followed by
// the shift gives tx 10.
RasterResolution::Transform RasterResolution::Transform::concat(const Transform& t) const {
    return Transform{a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
                     c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

double RasterResolution::sharpest(const platform::PdfContentPage& page, double limit) {
    RasterResolution walk(limit);
    walk.scan(platform::PdfContentStream::ofPage(page));
    return std::min(walk.sharpest_, walk.limit_);
}

void RasterResolution::unmeasurable() { sharpest_ = std::numeric_limits<double>::infinity(); }

void RasterResolution::scan(const platform::PdfContentStream& stream) {
    // Once something cannot be measured the answer is the limit, whatever else the page holds.
    if (std::isinf(sharpest_)) return;
    // The page itself counts as the first stream. Depth alone would not bound the work: forms that
    // each draw two others reach 65535 streams in 16 levels.
    if (depth_ >= kDeepestStream || ++streams_ > kMostStreams) {
        unmeasurable();
        return;
    }
    ++depth_;
    platform::PdfContentScanner scanner(stream, operators(), *this);
    if (!scanner.scan()) unmeasurable();
    --depth_;
}

const platform::PdfContentScanner::OperatorTable<RasterResolution>& RasterResolution::operators() {
    using Scanner = platform::PdfContentScanner;
    // The table is built once and shared by all walks, so handlers must keep their state in the
    // RasterResolution they are given.
    static const Scanner::OperatorTable<RasterResolution> table = [] {
        Scanner::OperatorTable<RasterResolution> t;
        t["q"] = [](Scanner&, RasterResolution& r) { r.saved_.push_back(r.matrix_); };
        t["Q"] = [](Scanner&, RasterResolution& r) {
            if (r.saved_.empty()) return;
            r.matrix_ = r.saved_.back();
            r.saved_.pop_back();
        };
        t["cm"] = [](Scanner& s, RasterResolution& r) {
            double values[6];
            // Operands come off a stack, last one first, so the array is filled from the end. The
            // new matrix is applied before the current one; swapping them would misplace scaled or
            // rotated content.
            for (int i = 5; i >= 0; --i) {
                const auto v = s.popNumber();
                if (!v) {
                    r.unmeasurable();
                    return;
                }
                values[i] = *v;
            }
            r.matrix_ = Transform{values[0], values[1], values[2], values[3], values[4], values[5]}.concat(r.matrix_);
        };
        t["Do"] = [](Scanner& s, RasterResolution& r) { r.drawXObject(s); };
        // Inline images, shadings and pattern colours cannot be measured here.
        for (const char* op : {"BI", "EI", "sh", "scn", "SCN"})
            t[op] = [](Scanner&, RasterResolution& r) { r.unmeasurable(); };
        return t;
    }();
    return table;
}

void RasterResolution::drawXObject(platform::PdfContentScanner& scanner) {
    const auto name = scanner.popName();
    if (!name) return unmeasurable();
    const auto object = scanner.contentStream().xobject(*name);
    if (!object) return unmeasurable();
    const auto subtype = object->subtype();
    if (!subtype) return unmeasurable();

    if (*subtype == "Image") {
        const auto width = object->integer("Width");
        const auto height = object->integer("Height");
        // An image fills the unit square, so the lengths of the matrix rows are its placed sides
        // in points, even when rotated. With 72 points to the inch, 600 pixels across 144 points
        // give 300 per inch. The negated comparisons also catch NaN.
        const double across = std::hypot(matrix_.a, matrix_.b);
        const double down = std::hypot(matrix_.c, matrix_.d);
        if (!width || !height || !(across > 0) || !(down > 0)) return unmeasurable();
        sharpest_ = std::max({sharpest_, static_cast<double>(*width) * 72 / across,
                              static_cast<double>(*height) * 72 / down});
    } else if (*subtype == "Form") {
        // The stack height on entry marks where the caller's matrix is kept, so it can be restored
        // and entries the form left behind can be dropped.
        const size_t before = saved_.size();
        saved_.push_back(matrix_);
        if (const auto m = object->numbers("Matrix"); m && m->size() == 6) {
            // An entry that is not a number counts as 0; a Matrix that is missing or not six long
            // leaves the current one unchanged.
            const auto at = [&](size_t i) { return (*m)[i].value_or(0); };
            matrix_ = Transform{at(0), at(1), at(2), at(3), at(4), at(5)}.concat(matrix_);
        }
        scan(platform::PdfContentStream::ofForm(*object, scanner.contentStream()));
        // The form's own q and Q must balance.
        if (saved_.size() != before + 1) unmeasurable();
        if (saved_.size() > before) {
            matrix_ = saved_[before];
            saved_.resize(before);
        }
    }
}

}  // namespace zendry
