/*
 * Turns the program's arguments into a Request, or into nothing when their count, a number or a
 * range is wrong. parseArguments picks the mode from the number of arguments and the third one,
 * then hands the numeric texts to two strict readers, which accept a text only when it is used up
 * to its last character. Both readers strip white space and the sign with afterSign, leave the
 * magnitude to std::from_chars and put the sign back at the end.
 */
#include "palette/CommandLine.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace zendry::palette {

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading white space and one optional sign, as the C library's number readers take them.
std::string_view afterSign(std::string_view text, bool& negative) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return text.substr(i);
}

// `word` must be in lower case, since only the letters of `text` are folded. A longer text matches
// too, so "NaN(1)" counts as nan.
bool startsWithLetters(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<long> parseWholeInteger(std::string_view text) {
    bool negative = false;
    const std::string_view digits = afterSign(text, negative);
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
    unsigned long magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 10);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Keeps the negation below from overflowing. The lowest long is refused as well, because its
    // magnitude is one above the largest long.
    if (magnitude > static_cast<unsigned long>(std::numeric_limits<long>::max())) return std::nullopt;
    const long value = static_cast<long>(magnitude);
    return negative ? -value : value;
}

std::optional<double> parseWholeNumber(std::string_view text) {
    bool negative = false;
    std::string_view body = afterSign(text, negative);
    if (body.empty() || startsWithLetters(body, "nan")) return std::nullopt;
    // from_chars reads a minus sign itself, so without this test "--5" would be negated twice and
    // come out as 5.
    if (body[0] == '+' || body[0] == '-') return std::nullopt;
    auto format = std::chars_format::general;
    // from_chars knows no 0x prefix, so it is cut off here: "0x1F" becomes "1F" and yields 31. A
    // bare "0x" stays decimal, stops at the x and is refused.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        body.remove_prefix(2);
        format = std::chars_format::hex;
        if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, format);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small becomes zero, as the C library reads them.
        const size_t mark = body.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
        const bool tiny = mark != std::string_view::npos && mark + 1 < body.size() && body[mark + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<Request> parseArguments(const std::vector<std::string>& arguments) {
    Request request;
    // The word counts only with a fourth argument behind it; among three arguments it reaches the
    // integer reader below and fails there.
    if (arguments.size() == 4 && arguments[2] == "posterize") {
        const auto step = parseWholeInteger(arguments[3]);
        if (!step || *step < 2 || *step > 64) return std::nullopt;
        request.mode = Request::Mode::posterize;
        request.step = static_cast<int>(*step);
    } else if (arguments.size() == 3 || arguments.size() == 4) {
        const auto colours = parseWholeInteger(arguments[2]);
        if (!colours || *colours < 2 || *colours > 256) return std::nullopt;
        request.colours = static_cast<int>(*colours);
        if (arguments.size() == 4) {
            const auto limit = parseWholeNumber(arguments[3]);
            if (!limit || *limit < 0) return std::nullopt;
            request.maxMeanError = *limit;
        }
    } else {
        return std::nullopt;
    }
    request.source = arguments[0];
    request.output = arguments[1];
    return request;
}

}  // namespace zendry::palette
