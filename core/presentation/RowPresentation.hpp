#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/jobs/Job.hpp"
#include "core/jobs/JobState.hpp"
#include "core/presentation/FileOutcome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// What one queue row shows of its job: the copy's size and saving, a second line, a badge for a job
// without a copy, the offer of a JPEG copy and the progress of a running job. Pure: the same job and
// language always give the same row.
struct RowPresentation {
    // The badge of a job that produced no copy.
    enum class Tag { alreadySmall, leftAsIs, failed, cancelled };

    std::optional<std::string> resultSize;
    std::optional<std::string> saving;
    // Always set by `of`, but may be empty.
    std::optional<std::string> detail;
    std::optional<Tag> tag;
    std::optional<std::string> shareOffer;
    // 0...1, running jobs only.
    std::optional<double> fraction;

    bool operator==(const RowPresentation&) const = default;

    static RowPresentation of(const Job& job, Language language);

    // The note a row shows for a worker message: filler parts dropped, the sharing-copy parts merged,
    // each part in the language; none when nothing is left.
    static std::optional<std::string> plainNote(std::string_view message, Language language);

    // The saving a row shows for a copy of `result` bytes of an original of `original` bytes ("−42%"):
    // none unless the copy is smaller by at least the worth-saving amount and by at least 1%.
    static std::optional<std::string> savingText(int64_t original, int64_t result, Language language);

    // The row detail of a job that needed no lighter copy, and its spoken form.
    static std::string alreadyLight();
    static std::string alreadyLightSpoken();
};

namespace rowtag {
inline constexpr std::array<RowPresentation::Tag, 4> allCases{
    RowPresentation::Tag::alreadySmall, RowPresentation::Tag::leftAsIs, RowPresentation::Tag::failed,
    RowPresentation::Tag::cancelled};
// "Already small", "Left as is", "Failed", "Canceled".
std::string_view rawValue(RowPresentation::Tag tag);
// Exactly one of the four raw values, else none.
std::optional<RowPresentation::Tag> fromRawValue(std::string_view raw);
std::string title(RowPresentation::Tag tag, Language language);
}  // namespace rowtag

namespace jobstate {
// The words for a state ("Ready to save").
std::string label(JobState state, Language language);
inline std::string label(JobState state) { return label(state, language::current()); }
constexpr bool isUnfinishedWork(JobState s) { return s == JobState::queued || s == JobState::running; }
constexpr bool isUnsavedResult(JobState s) { return s == JobState::ready; }
}  // namespace jobstate

// The job as the mascot reads it.
FileOutcome fileOutcome(const Job& job);

}  // namespace zendry
