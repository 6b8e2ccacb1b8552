/*
 * Splits PDF content bytes into operators in one forward pass, without building a tree. Operands
 * collect in a list until a bare word that is not a number arrives; that word goes to the handler
 * with the list, which is then emptied. A lookup table of byte classes decides where names and
 * bare words end. Numbers are read independently of the locale, and those outside the range of a
 * double become infinity or zero instead of failing.
 */
#include "core/pdf/PDFContentTokenizer.hpp"

#include "core/text/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace zendry::pdfimageplacements {
namespace {

enum : uint8_t { kWhite = 1, kDelimiter = 2 };

// Regular bytes keep the value 0, so a token ends at any byte with a nonzero class, and white
// space can be told from delimiters by value. Built at compile time, the table needs no
// initialisation order.
constexpr std::array<uint8_t, 256> classes = [] {
    std::array<uint8_t, 256> table{};
    for (uint8_t b : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) table[b] = kWhite;
    for (char c : std::string_view("()<>[]{}/%")) table[static_cast<uint8_t>(c)] = kDelimiter;
    return table;
}();

bool isWhite(uint8_t b) { return classes[b] == kWhite; }
bool endsToken(uint8_t b) { return classes[b] != 0; }

// Plain ASCII is copied as it is; a single byte of 0x80 or more sends the whole text through the
// Unicode conversion, so the result is UTF-8.
std::string tokenText(std::span<const uint8_t> bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (uint8_t b : bytes)
        if (b >= 0x80) return unicodetext::toUtf8(unicodetext::toUnicode(raw));
    return std::string(raw);
}

// Whether a number that does not fit a double is too large (infinite) rather than too small (zero):
// the place of its first significant digit relative to the point, plus its exponent.
bool overflows(std::string_view text, bool hex) {
    const char exponentMark = hex ? 'p' : 'e';
    long long magnitude = 0;
    bool seenPoint = false, significant = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if ((c | 0x20) == exponentMark) break;
        // Zeros before the first significant digit count only after the point, where each lowers
        // the magnitude by one: "12.5" gives 2, "0.5" gives 0 and "0.001" gives -2.
        if (!significant && c == '0') {
            if (seenPoint) --magnitude;
            continue;
        }
        significant = true;
        if (!seenPoint) ++magnitude;
    }
    // With no digit but zeros the value is zero, however large the exponent.
    if (!significant) return false;
    long long exponent = 0;
    if (i < text.size()) {
        std::string_view rest = text.substr(i + 1);
        // from_chars accepts a minus sign but no plus sign, so the plus is removed first.
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        long long value = 0;
        const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // An exponent too long even for a long long is replaced by 2^40 with its sign, which
        // outweighs the digit count of any practical token and leaves room for the sum below. For
        // "1e400" the sum is 1 + 400, so the number is too large; for "0.001e-400" it is -2 - 400,
        // so it is too small.
        exponent = parsed.ec == std::errc::result_out_of_range ? (rest.front() == '-' ? -(1LL << 40) : 1LL << 40)
                                                               : value;
    }
    return magnitude + exponent > 0;
}

}  // namespace

// Compares just the field that belongs to the kind. Two placeholders are equal whatever they stood
// for, since their text is not kept.
bool Operand::operator==(const Operand& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::number: return number == other.number;
    case Kind::name: return name == other.name;
    case Kind::other: return true;
    }
    return false;
}

std::optional<double> parseNumber(std::string_view token) {
    if (token.empty()) return std::nullopt;
    const char first = token.front();
    if (!((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')) return std::nullopt;
    // from_chars takes no plus sign and no "0x"; both are read here with the sign applied after.
    bool negative = false;
    std::string_view body = token;
    if (first == '+' || first == '-') {
        negative = first == '-';
        body.remove_prefix(1);
    }
    // from_chars would take a minus sign of its own, so a second sign has to be refused here;
    // otherwise "--5" would be read as 5. The same holds after "0x".
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    bool hex = false;
    if (body.size() >= 2 && body[0] == '0' && (body[1] | 0x20) == 'x') {
        hex = true;
        body.remove_prefix(2);
        if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    }
    double value = 0;
    const auto format = hex ? std::chars_format::hex : std::chars_format::general;
    const auto parsed = std::from_chars(body.data(), body.data() + body.size(), value, format);
    // The whole token must be used up, so "12abc" is no number and becomes an operator. An
    // out-of-range number also leaves the pointer behind its last character, which is why this
    // test can come first.
    if (parsed.ptr != body.data() + body.size()) return std::nullopt;
    if (parsed.ec == std::errc::result_out_of_range)
        value = overflows(body, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (parsed.ec != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

void tokenize(std::span<const uint8_t> data, const OperatorHandler& handler) {
    const size_t n = data.size();
    std::vector<Operand> pending;
    size_t p = 0;
    while (p < n) {
        const uint8_t b = data[p];
        if (isWhite(b)) {
            ++p;
        } else if (b == '%') {
            while (p < n && data[p] != 0x0A && data[p] != 0x0D) ++p;
        } else if (b == '(') {
            int depth = 1;
            ++p;
            while (p < n && depth > 0) {
                const uint8_t c = data[p];
                if (c == '\\') {
                    // Steps over the escaped byte as well, so "\)" does not close the string. A
                    // backslash as the last byte moves p past the end, which every later loop
                    // condition tolerates.
                    p += 2;
                    continue;
                }
                if (c == '(') ++depth;
                else if (c == ')') --depth;
                ++p;
            }
            pending.push_back(Operand::other());
        } else if (b == '<') {
            // A dictionary opener is one placeholder and its contents are read as ordinary tokens:
            // "<</A 1>>" yields four operands, namely placeholder, name, number, placeholder. A
            // hexadecimal string is swallowed whole and yields one.
            if (p + 1 < n && data[p + 1] == '<') {
                p += 2;
            } else {
                while (p < n && data[p] != '>') ++p;
                if (p < n) ++p;
            }
            pending.push_back(Operand::other());
        } else if (b == '>') {
            p += (p + 1 < n && data[p + 1] == '>') ? 2 : 1;
            pending.push_back(Operand::other());
        } else if (b == ')' || b == '[' || b == ']' || b == '{' || b == '}') {
            // Brackets are not paired; each is an operand of its own, so "[1 2]" adds four
            // operands.
            ++p;
            pending.push_back(Operand::other());
        } else if (b == '/') {
            const size_t start = p++;
            while (p < n && !endsToken(data[p])) ++p;
            pending.push_back(Operand::ofName(tokenText(data.subspan(start, p - start))));
        } else {
            const size_t start = p;
            while (p < n && !endsToken(data[p])) ++p;
            const auto bytes = data.subspan(start, p - start);
            const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (const auto number = parseNumber(raw)) {
                pending.push_back(Operand::ofNumber(*number));
            } else if (raw == "ID") {
                // The separator after ID never serves as the white space before EI.
                const size_t e = p;
                std::optional<size_t> end;
                for (size_t j = e + 1; j + 1 < n; ++j) {
                    // The data ends at white space, "EI" and then the end of the data or a byte
                    // that ends a token. The test of the following byte keeps a chance "EIx"
                    // within the image bytes from ending it early.
                    if (isWhite(data[j]) && data[j + 1] == 'E' && j + 2 < n && data[j + 2] == 'I' &&
                        (j + 3 == n || endsToken(data[j + 3]))) {
                        end = j + 3;
                        break;
                    }
                }
                // Without an end mark the rest cannot be told from image bytes, so reading stops.
                // Otherwise the entries between BI and ID are dropped and neither ID nor EI
                // reaches the handler, though BI did as an ordinary operator.
                if (!end) return;
                pending.clear();
                p = *end;
            } else {
                // The operator text points into the data or at a temporary, and the operand list
                // is emptied right after the call, so a handler must copy whatever it wants to
                // keep.
                if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
                    handler(raw, pending);
                else
                    handler(tokenText(bytes), pending);
                pending.clear();
            }
        }
    }
}

}  // namespace zendry::pdfimageplacements
