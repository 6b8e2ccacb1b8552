#pragma once

#include "core/imaging/ImageFormat.hpp"
#include "core/jobs/Alternative.hpp"
#include "core/jobs/JobState.hpp"
#include "core/jobs/PreviewSlot.hpp"
#include "core/jobs/Uuid.hpp"
#include "core/jobs/WorkerResult.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zendry {

// What a file is, judged from its name only.
struct SourceKind {
    enum class Kind { image, pdf, video, other };
    Kind kind = Kind::other;
    std::optional<ImageFormat> format;  // set for image only

    static SourceKind image(ImageFormat f) { return {Kind::image, f}; }
    static SourceKind pdf() { return {Kind::pdf, std::nullopt}; }
    static SourceKind video() { return {Kind::video, std::nullopt}; }
    static SourceKind other() { return {Kind::other, std::nullopt}; }
    // The copy's name wins over the source's when given.
    static SourceKind of(const std::string& sourceName, const std::optional<std::string>& artifact = std::nullopt);

    bool isImage(ImageFormat f) const { return kind == Kind::image && format == f; }
    bool operator==(const SourceKind&) const = default;
};

// One finished copy in a scratch folder; its result is always ready with an artifact.
struct Candidate {
    std::filesystem::path scratch;
    WorkerResult result;

    static std::optional<Candidate> make(const std::optional<std::filesystem::path>& scratch,
                                         const std::optional<WorkerResult>& result);
    std::filesystem::path artifact() const;
    int64_t bytes() const { return result.resultBytes; }
    bool isPDF() const;
    // A HEIC copy is the one kind of copy that does not count as checked.
    bool isChecked() const;
    std::pair<std::filesystem::path, std::filesystem::path> renderedPair() const;
    std::pair<std::filesystem::path, std::filesystem::path> previewSources(const std::filesystem::path& source) const;

    bool operator==(const Candidate&) const = default;
};

// State of one requested alternative.
struct AlternativeState {
    struct Done {
        Candidate candidate;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        std::string sentence;
        bool operator==(const Failed&) const = default;
    };
    struct Queued {
        bool operator==(const Queued&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    std::variant<Done, Failed, Queued, Running> value = Queued{};

    static AlternativeState done(Candidate c) { return {Done{std::move(c)}}; }
    static AlternativeState failed(std::string s) { return {Failed{std::move(s)}}; }
    static AlternativeState queued() { return {Queued{}}; }
    static AlternativeState running() { return {Running{}}; }

    bool isDone() const { return std::holds_alternative<Done>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    bool isQueued() const { return std::holds_alternative<Queued>(value); }
    bool isRunning() const { return std::holds_alternative<Running>(value); }
    bool isPending() const { return isQueued() || isRunning(); }
    std::optional<Candidate> candidate() const;
    std::optional<std::string> failureSentence() const;

    bool operator==(const AlternativeState&) const = default;
};

// One worker run: a job's own run or one alternative of it.
struct WorkItem {
    Uuid jobID;
    std::optional<Alternative> alternative;  // none: the job's own run

    static WorkItem job(Uuid id) { return {id, std::nullopt}; }
    static WorkItem alternativeOf(Uuid id, Alternative a) { return {id, a}; }
    bool isJob() const { return !alternative.has_value(); }
    std::optional<ImageFormat> target() const;
    // True for keepEditing only; never false, so that the request leaves the key out.
    std::optional<bool> preserveEditingData() const;

    bool operator==(const WorkItem&) const = default;
};

// One file in the queue.
struct Job {
    Uuid id;
    std::filesystem::path source;
    JobState state = JobState::queued;
    std::string detail;
    std::optional<std::filesystem::path> scratch;
    std::optional<WorkerResult> response;
    std::optional<std::filesystem::path> saved;
    std::map<Alternative, AlternativeState> alternatives;
    std::optional<PreviewSlot> chosen;
    std::optional<int64_t> savedBytes;
    bool waitingForSpace = false;
    std::optional<double> balancedSeconds;
    std::optional<double> progress;
    std::optional<double> expectedSeconds;
    std::optional<int64_t> sourceBytes;

    Job() = default;
    Job(Uuid id, std::filesystem::path source) : id(id), source(std::move(source)) {}

    std::optional<Candidate> published() const { return Candidate::make(scratch, response); }
    SourceKind kind() const;
    std::vector<Alternative> offeredAlternatives() const;
    bool canPreview() const;
    std::optional<Candidate> candidateAt(const PreviewSlot& slot) const;
    std::optional<Candidate> chosenCandidate() const;
    std::optional<Candidate> automaticCandidate() const;
    std::vector<std::filesystem::path> ownedScratch() const;
    bool hasWorkInFlight() const;
    // Whether the job holds a copy to save is the row's question, not the job's: unsavedcopies.

    bool operator==(const Job&) const = default;
};

namespace alternative {
// The alternatives a finished job in this situation offers.
std::vector<Alternative> offered(const SourceKind& kind, std::optional<PNGRoute> route, int64_t originalBytes,
                                 int64_t resultBytes, JobState state, bool sharingCopy);
}  // namespace alternative

// The batch counter shown above the list.
struct QueueProgress {
    int done = 0;
    int total = 0;

    template <typename Range>
    static QueueProgress of(const Range& states) {
        QueueProgress p;
        for (JobState s : states) {
            ++p.total;
            if (jobstate::isDone(s)) ++p.done;
        }
        return p;
    }
    bool isVisible() const { return done < total; }
    double fraction() const { return total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total); }
    std::string label() const { return std::to_string(done) + " of " + std::to_string(total); }
    bool operator==(const QueueProgress&) const = default;
};

}  // namespace zendry

template <>
struct std::hash<zendry::WorkItem> {
    size_t operator()(const zendry::WorkItem& w) const noexcept {
        size_t h = std::hash<zendry::Uuid>()(w.jobID) * 31 + (w.alternative ? 1 : 0);
        if (w.alternative) h = h * 31 + static_cast<size_t>(*w.alternative) + 1;
        return h;
    }
};
