#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace zendry {

// Numbers of a PDF object table as the analyses count them: never wrapping past 64 bits.
namespace pdfnumbers {

// A JSON number, integer or real, truncated toward zero; values beyond 64 bits saturate. Nothing for
// anything that is not a number.
std::optional<int64_t> truncated(const nlohmann::json& value);

int64_t saturatingSum(int64_t a, int64_t b);
int64_t saturatingProduct(int64_t a, int64_t b);

}  // namespace pdfnumbers
}  // namespace zendry
