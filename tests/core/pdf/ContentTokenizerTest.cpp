/*
 * Checks how a page's content bytes are split into operators with their operands, and which texts
 * count as numbers. A helper flattens the handler calls of one run into strings, so a table row
 * can state the whole expected sequence, order included. The first table covers strings, arrays,
 * comments, inline images and input that ends early; the second calls the number parser alone, on
 * single words.
 */
#include "core/pdf/PDFContentTokenizer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace zendry {
namespace {

using pdfimageplacements::Operand;

// Every handler call as "op(operand operand ...)": numbers in shortest form, names as written, others as "~".
std::vector<std::string> calls(const std::string& content) {
    std::vector<std::string> out;
    pdfimageplacements::tokenize({reinterpret_cast<const uint8_t*>(content.data()), content.size()},
                                 [&](std::string_view op, const std::vector<Operand>& operands) {
                                     std::string call = std::string(op) + "(";
                                     for (size_t i = 0; i < operands.size(); ++i) {
                                         if (i) call += " ";
                                         const auto& operand = operands[i];
                                         if (operand.kind == Operand::Kind::number) {
                                             // The shortest form of a double takes at most 24
                                             // characters, so 64 always hold it and the returned
                                             // error code can go unread.
                                             char buffer[64];
                                             const auto end = std::to_chars(buffer, buffer + 64, operand.number).ptr;
                                             call.append(buffer, end);
                                         } else if (operand.kind == Operand::Kind::name) {
                                             call += operand.name;
                                         } else {
                                             // Strings, array brackets and dictionary marks all
                                             // become the same sign, so the rows pin their number
                                             // and place but not their text.
                                             call += "~";
                                         }
                                     }
                                     out.push_back(call + ")");
                                 });
    return out;
}

TEST(ContentTokenizer, SplitsOperatorsAndOperands) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        // A std::string, because the NUL row needs its s suffix: a plain literal would stop at the
        // NUL and lose the w.
        std::string content;
        std::vector<std::string> expected;
    };
    // Operands gather until an operator takes them: [1 2] 0 d gives one mark for each bracket, the
    // two elements and the 0, hence d(~ 1 2 ~ 0). A word that fails as a number becomes an
    // operator itself, so 1.5.2 w gives two calls without operands. Operands with no operator
    // after them give no call.
    const Case cases[] = {
        {"empty data", "", {}},
        {"a placed image", "q 1 0 0 1 0 0 cm /Im0 Do Q", {"q()", "cm(1 0 0 1 0 0)", "Do(/Im0)", "Q()"}},
        {"balanced parentheses in a string", "(a(b)c) Tj", {"Tj(~)"}},
        {"escaped parenthesis", "(a\\)b) Tj", {"Tj(~)"}},
        {"escaped backslash before the closing parenthesis", "(a\\\\) 5 w", {"w(~ 5)"}},
        {"an array leaves its elements", "[1 2] 0 d", {"d(~ 1 2 ~ 0)"}},
        {"a dictionary", "<</MCID 3>> BDC", {"BDC(~ /MCID 3 ~)"}},
        {"a hex string", "<48656C6C6F> Tj", {"Tj(~)"}},
        {"a lone greater-than", "> x", {"x(~)"}},
        {"a comment", "% q 1 cm\n2 w", {"w(2)"}},
        {"a comment to the end", "1 w % cm", {"w(1)"}},
        {"not a number", "1.5.2 w", {"1.5.2()", "w()"}},
        {"a lone minus sign", "- w", {"-()", "w()"}},
        {"signs, exponents and hexadecimal", "+1.5 -.5 1e2 0x10 w", {"w(1.5 -0.5 100 16)"}},
        {"a plus before a minus", "+-1 w", {"+-1()", "w()"}},
        {"a word that starts like no number", "e5 inf w", {"e5()", "inf()", "w()"}},
        {"keywords are operators", "true false null", {"true()", "false()", "null()"}},
        {"inline image skipped", "BI /W 4 /H 4 /BPC 8 ID \x01\x02\x03\x04 EI Q", {"BI()", "Q()"}},
        {"the separator never ends the data", "BI ID EI x EI Q", {"BI()", "Q()"}},
        {"EI that runs into a word", "BI ID \x01 EIx EI Q", {"BI()", "Q()"}},
        {"inline image without EI", "BI /W 1 ID \x01\x02 Q q", {"BI()"}},
        {"undecoded name", "/A#20B Do", {"Do(/A#20B)"}},
        {"a slash alone", "/ Do", {"Do(/)"}},
        {"trailing operands", "1 2 3", {}},
        {"NUL separates tokens", "1\0w"s, {"w(1)"}},
        {"open string runs to the end", "(abc Tj", {}},
        {"open hex string runs to the end", "<41 Tj", {}},
        {"ill-formed UTF-8 in an operator", "a\xFF", {"a\xEF\xBF\xBD()"}},
    };
    for (const auto& c : cases) EXPECT_EQ(calls(c.content), c.expected) << c.name;
}

TEST(ContentTokenizer, NumbersFollowCLocaleRules) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The whole word must parse, with one sign at most and that in front: 1e, 0x-1 and 1,5 fail.
    // 0x1p4 is 1 times 2 to the 4th, so 16. Overflow gives an infinity with the sign kept,
    // underflow gives 0.
    const Case cases[] = {
        {"12", 12},    {"-3.25", -3.25}, {".5", 0.5},  {"5.", 5},           {"+.5e1", 5},
        {"0x1p4", 16}, {"-0x8", -8},     {"1e", {}},   {"0x", {}},          {"--1", {}},
        {"1,5", {}},   {"0x-1", {}},     {"1e999", std::numeric_limits<double>::infinity()},
        {"1e-999", 0}, {"-1e999", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfimageplacements::parseNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zendry
