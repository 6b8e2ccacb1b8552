#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zendry::pdfimageplacements {

// One operand of a content-stream operator. Only numbers and names matter to the placement walk; every
// other operand (strings, array and dictionary delimiters) is a placeholder so that counts stay right.
struct Operand {
    enum class Kind { number, name, other };

    Kind kind = Kind::other;
    double number = 0;
    std::string name;  // as written, slash included, escapes not decoded

    static Operand ofNumber(double value) { return Operand{Kind::number, value, {}}; }
    static Operand ofName(std::string text) { return Operand{Kind::name, 0, std::move(text)}; }
    static Operand other() { return Operand{}; }

    bool operator==(const Operand& other) const;
};

using OperatorHandler = std::function<void(std::string_view op, const std::vector<Operand>& operands)>;

// Splits content bytes into operators and the operands gathered since the previous one, calling the
// handler for each operator in stream order. Lenient: never fails; whatever is malformed or cut short
// ends at the end of the data. Inline image data is skipped; operands left at the end are dropped.
void tokenize(std::span<const uint8_t> data, const OperatorHandler& handler);

// A bare token read as a number: its first byte a digit, sign or full stop and the whole text a
// C-locale floating-point number (exponents and the hexadecimal form included).
std::optional<double> parseNumber(std::string_view token);

}  // namespace zendry::pdfimageplacements
