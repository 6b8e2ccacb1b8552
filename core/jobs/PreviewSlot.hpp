#pragma once

#include "core/jobs/Alternative.hpp"

#include <optional>

namespace zendry {

// Which copy of a job is shown and saved: the job's own result, or one alternative.
struct PreviewSlot {
    std::optional<Alternative> alternative;  // none: the result

    static PreviewSlot result() { return {}; }
    static PreviewSlot of(Alternative a) { return PreviewSlot{a}; }
    bool isResult() const { return !alternative.has_value(); }
    bool operator==(const PreviewSlot&) const = default;
};

}  // namespace zendry
