#pragma once

// What the content tokenizer and the placement walk must satisfy on hostile content. The fuzz target and
// the test over the kept inputs share this check.

#include "core/pdf/PDFContentTokenizer.hpp"
#include "core/pdf/PDFImagePlacements.hpp"

#include <nlohmann/json.hpp>

#include <span>

namespace zendry::fuzz {

// The bytes as the content of a page whose resources hold an image and a form that draws the page's
// content again; tokenized, then walked for placements. True when every placement is well formed.
inline bool walkContent(std::span<const uint8_t> bytes) {
    using nlohmann::json;
    const json objects = {
        {"obj:1 0 R",
         {{"value",
           {{"/Type", "/Page"},
            {"/Contents", "2 0 R"},
            {"/Resources", {{"/XObject", {{"/Im0", "3 0 R"}, {"/Fm0", "4 0 R"}}}}}}}}},
        {"obj:2 0 R", {{"stream", {{"dict", {{"/Length", bytes.size()}}}}}}},
        {"obj:3 0 R", {{"stream", {{"dict", {{"/Subtype", "/Image"}, {"/Width", 8}, {"/Height", 8}}}}}}},
        {"obj:4 0 R", {{"stream", {{"dict", {{"/Subtype", "/Form"}, {"/Matrix", {0.5, 0, 0, 0.5, 1, 1}}}}}}}},
    };
    size_t operators = 0;
    pdfimageplacements::tokenize(bytes, [&](std::string_view op, const std::vector<pdfimageplacements::Operand>&) {
        operators += op.empty() ? 0 : 1;
    });
    const auto result = pdfimageplacements::find(
        objects, {"1 0 R"}, [&](const std::string& reference) -> std::optional<std::span<const uint8_t>> {
            if (reference == "2 0 R" || reference == "4 0 R") return bytes;
            return std::nullopt;
        });
    for (const auto& [reference, placements] : result.placements) {
        if (reference != "3 0 R") return false;
        for (const auto& placement : placements)
            if (placement.page != 0) return false;
    }
    return result.sites.size() <= 1;
}

}  // namespace zendry::fuzz
