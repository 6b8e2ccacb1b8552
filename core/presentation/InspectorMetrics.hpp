/*
 * Carries the inspector's figures as label and value strings, filled in by one factory and
 * compared by value.
 */
#pragma once

#include "core/text/Language.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zendry {

// The facts the inspector lists beside the comparison: sizes, saving, format change, pixels and pages.
struct InspectorMetrics {
    struct Row {
        // Tells a real saving, and the notice that there is none, apart from ordinary facts.
        enum class Tone { plain, saving, muted };
        std::string label;
        std::string value;
        Tone tone = Tone::plain;
        // The label doubles as the row's identity, so labels within one list have to differ.
        const std::string& id() const { return label; }
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;

    // Pixels and pages are optional; leaving one out only drops its row.
    static InspectorMetrics make(int64_t originalBytes, const std::string& copyTitle, int64_t copyBytes,
                                 const std::string& sourceName, const std::string& artifactExtension,
                                 std::optional<std::pair<int64_t, int64_t>> pixels, std::optional<int64_t> pages,
                                 Language language);
    bool operator==(const InspectorMetrics&) const = default;
};

}  // namespace zendry
