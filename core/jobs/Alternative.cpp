/*
 * Maps each extra-copy choice to its raw text, its wording for the user, its target format and two
 * yes-or-no traits.
 */
#include "core/jobs/Alternative.hpp"

namespace zendry::alternative {

std::string rawValue(Alternative a) {
    switch (a) {
        case Alternative::webp: return "webp";
        case Alternative::jpeg: return "jpeg";
        case Alternative::keepEditing: return "keepEditing";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::optional<Alternative> fromRawValue(const std::string& raw) {
    // Searching through rawValue keeps both directions in step, but a new enumerator must also
    // join allCases or its text will not decode. The match is case-sensitive.
    for (Alternative a : allCases)
        if (rawValue(a) == raw) return a;
    return std::nullopt;
}

std::string title(Alternative a) {
    switch (a) {
        case Alternative::webp: return "As WebP";
        case Alternative::jpeg: return "As JPEG";
        case Alternative::keepEditing: return "Keep Illustrator editing";
    }
    return {};
}

std::optional<std::string> reason(Alternative a) {
    if (a == Alternative::jpeg) return std::string("opens everywhere");
    return std::nullopt;
}

std::optional<ImageFormat> target(Alternative a) {
    switch (a) {
        case Alternative::webp: return ImageFormat::webp;
        case Alternative::jpeg: return ImageFormat::jpeg;
        // This choice has no image format, so callers must handle an empty target.
        case Alternative::keepEditing: return std::nullopt;
    }
    return std::nullopt;
}

bool preservesEditingData(Alternative a) { return a == Alternative::keepEditing; }
bool competesOnSize(Alternative a) { return a == Alternative::webp; }

}  // namespace zendry::alternative
