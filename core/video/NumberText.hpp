#pragma once

#include <cstdint>
#include <string>

namespace zendry {

// Numbers written in the C locale's notation whatever the process locale is (a Spanish session must
// still write "29.97" and "0.450"), on std::to_chars.
namespace numbertext {

// Plain decimal digits, a minus sign when negative, no grouping.
std::string integer(int64_t value);
// As the C format "%g": six significant digits, trailing zeros dropped, exponent form for very large
// or small values.
std::string general(double value);
// As the C format "%.Nf" with N = `digits`.
std::string fixed(double value, int digits);

}  // namespace numbertext
}  // namespace zendry
