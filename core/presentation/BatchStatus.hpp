#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/jobs/Job.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// The one status line of the queue: how far compression has come and how long it may take, or, once
// everything finished, what the batch achieved; with its spoken twin and the kind of line it is.
struct BatchStatus {
    struct Phase {
        enum class Kind { compressing, readyToSave, done };
        Kind kind = Kind::done;
        double fraction = 0;  // compressing only, 0...1

        static Phase compressing(double fraction) { return {Kind::compressing, fraction}; }
        static Phase readyToSave() { return {Kind::readyToSave, 0}; }
        static Phase done() { return {Kind::done, 0}; }
        bool operator==(const Phase&) const = default;
    };

    // All three are empty for an empty list.
    std::optional<Phase> phase;
    std::optional<std::string> line;
    std::optional<std::string> spokenLine;

    bool operator==(const BatchStatus&) const = default;

    static BatchStatus of(std::span<const Job> jobs, Language language);

    // The sentence announced when a batch has just ended: only after work (`afterWorking`, true when some
    // job was still queued or running at the previous update), for a list with nothing left to do.
    static std::optional<std::string> announcement(bool afterWorking, std::span<const Job> jobs, Language language);
};

}  // namespace zendry
