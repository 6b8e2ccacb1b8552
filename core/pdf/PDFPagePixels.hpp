#pragma once

#include "core/pdf/PDFObjectTable.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zendry {

// How many image pixels each page can make a renderer decode, from the object table alone.
namespace pdfpagepixels {

// The most decoded image pixels one page may carry (exactly this many pass).
inline constexpr int64_t perPageCeiling = 40'000'000;
// The decoded image pixels allowed in flight across parallel page drawing and image re-encoding.
inline constexpr int64_t inFlightBudget = 80'000'000;

// One total per page reference ("12 0 R"), in the same order: the width x height of every distinct
// image the page's resources reach, through forms, patterns, fonts and masks. Totals saturate at the
// largest 64-bit value.
std::vector<int64_t> perPage(const PDFObjectTable& objects, const std::vector<std::string>& pages);

}  // namespace pdfpagepixels
}  // namespace zendry
