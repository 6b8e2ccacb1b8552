/*
 * Turns numbers into text through stack buffers; std::to_chars adds no terminator, so the returned
 * end pointer sets the length.
 */
#include "core/video/NumberText.hpp"

#include <charconv>

namespace zendry::numbertext {

std::string integer(int64_t value) {
    // The longest int64_t takes 20 characters, sign included.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string general(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string fixed(double value, int digits) {
    // Room for the largest double written in full (309 digits) and the fraction.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    // Too many digits for the buffer give an empty string.
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

}  // namespace zendry::numbertext
