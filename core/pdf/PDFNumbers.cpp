/*
 * Converts JSON numbers to signed 64-bit integers and adds or multiplies such integers, stopping
 * at the nearest end of the range instead of overflowing.
 */
#include "core/pdf/PDFNumbers.hpp"

#include <cmath>
#include <limits>

namespace zendry::pdfnumbers {

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

std::optional<int64_t> truncated(const nlohmann::json& value) {
    // Must come before the integer test, which also holds for unsigned values: one above kMax read
    // as int64_t would turn negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    const double whole = std::trunc(value.get<double>());
    if (std::isnan(whole)) return std::nullopt;
    // 2^63 is the first double past the range; everything below it converts exactly.
    if (whole >= 9223372036854775808.0) return kMax;
    if (whole < -9223372036854775808.0) return kMin;
    return static_cast<int64_t>(whole);
}

int64_t saturatingSum(int64_t a, int64_t b) {
    int64_t out = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed.
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
    return out;
}

int64_t saturatingProduct(int64_t a, int64_t b) {
    int64_t out = 0;
    // An overflowing product has no zero operand, so equal signs mean past kMax and unequal signs
    // past kMin.
    if (__builtin_mul_overflow(a, b, &out)) return (a < 0) == (b < 0) ? kMax : kMin;
    return out;
}

}  // namespace zendry::pdfnumbers
