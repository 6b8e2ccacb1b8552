#include "worker/driver/EnvironmentLimit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zendry {

namespace environmentlimit {

namespace {

// For a decimal text that from_chars found out of range: true when it is too large, false when too small.
bool overflows(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (error == std::errc::result_out_of_range) return digits.front() != '-';
    }
    // The power of ten of the first significant digit.
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    const long long magnitude = first < point ? static_cast<long long>(point - first - 1)
                                              : -static_cast<long long>(first - point);
    return magnitude + exponent > 0;
}

}  // namespace

std::optional<double> parse(const std::string& text) {
    std::string_view rest = text;
    if (rest.empty()) return std::nullopt;
    // from_chars takes no plus sign; the C conversion does.
    if (rest.front() == '+') {
        rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '-' || rest.front() == '+') return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (end != rest.data() + rest.size()) return std::nullopt;
    // Out of range is still a number, as the C conversion has it: infinite or zero.
    if (error == std::errc::result_out_of_range) {
        const double sign = rest.front() == '-' ? -1.0 : 1.0;
        return overflows(rest) ? sign * HUGE_VAL : sign * 0.0;
    }
    if (error != std::errc() || std::isnan(value)) return std::nullopt;
    return value;
}

double limit(const char* name, double fallback) {
    const char* raw = std::getenv(name);
    if (!raw) return fallback;
    const auto value = parse(raw);
    return value ? std::min(*value, fallback) : fallback;
}

bool isPresent(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace environmentlimit

bool keepsScratch() { return environmentlimit::isPresent("ZENDRY_KEEP_SCRATCH"); }

double requestTimeBudget() {
    static const double budget = environmentlimit::limit("ZENDRY_TIME_BUDGET", 100);
    return budget;
}

}  // namespace zendry
