#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/jobs/Job.hpp"

namespace zendry::fixtures {

// A job of the source file in the given state, nothing else set.
inline Job job(const std::string& source, JobState state) {
    Job j(Uuid::random(), "/home/ana/Pictures/" + source);
    j.state = state;
    return j;
}

// A finished job whose worker made a copy (outcome ready, an artifact in its scratch folder).
inline Job withCopy(const std::string& source, int64_t original, int64_t result, const std::string& message,
                    const std::string& artifact, JobState state = JobState::ready) {
    Job j = job(source, state);
    j.scratch = "/tmp/Zendry-1/" + source;
    j.response = WorkerResult::make(Outcome::ready, message, original, result, artifact);
    j.detail = message;
    return j;
}

// A finished job without a copy: the worker kept the original.
inline Job withoutCopy(const std::string& source, int64_t original, const std::string& message,
                       JobState state = JobState::unchanged) {
    Job j = job(source, state);
    j.scratch = "/tmp/Zendry-1/" + source;
    j.response = WorkerResult::make(Outcome::unchanged, message, original, original);
    j.detail = message;
    return j;
}

// A HEIC photo whose own copy is the system's re-save, chosen by the user, with its JPEG alternative in
// the given state.
inline Job heicWithJPEG(std::optional<AlternativeState> jpeg, const std::string& message = "") {
    Job j = withCopy("IMG_1.heic", 3'000'000, 2'000'000, message, "result.heic");
    j.chosen = PreviewSlot::result();
    if (jpeg) j.alternatives[Alternative::jpeg] = *jpeg;
    return j;
}

// A done alternative copy.
inline AlternativeState doneCopy(const std::string& folder, int64_t result, const std::string& artifact,
                                 const std::string& message = "JPEG copy · opens everywhere · Zendry quality") {
    return AlternativeState::done(
        Candidate{"/tmp/Zendry-1/" + folder, WorkerResult::make(Outcome::ready, message, 0, result, artifact)});
}

}  // namespace zendry::fixtures
