#pragma once

#include "core/jobs/Uuid.hpp"
#include "core/presentation/FileOutcome.hpp"
#include "core/presentation/PipGesture.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zendry {

// How the mascot answers a settled batch.
enum class PipReaction { celebrate, shrug, concern };

namespace pipreaction {

inline constexpr std::array<PipReaction, 3> allCases{PipReaction::celebrate, PipReaction::shrug,
                                                     PipReaction::concern};

PipGesture gesture(PipReaction reaction);
// A problem anywhere is a concern; else any lighter copy is a celebration; else an already small file is a shrug.
// Cancelled jobs alone, or no outcomes, bring no reaction.
std::optional<PipReaction> settled(const std::vector<FileOutcome>& outcomes);

}  // namespace pipreaction

// What the queue is doing, as the mascot shows it.
class PipActivity {
public:
    enum class Kind { reacting, resting, working };

    static PipActivity reacting(PipReaction reaction, int64_t batch) { return {Kind::reacting, reaction, batch}; }
    static PipActivity resting() { return {Kind::resting, PipReaction::celebrate, 0}; }
    static PipActivity working() { return {Kind::working, PipReaction::celebrate, 0}; }

    Kind kind() const { return kind_; }
    // The reaction and the batch it answers; only for `reacting`.
    std::optional<PipReaction> reaction() const {
        return kind_ == Kind::reacting ? std::optional(reaction_) : std::nullopt;
    }
    std::optional<int64_t> batch() const { return kind_ == Kind::reacting ? std::optional(batch_) : std::nullopt; }

    bool operator==(const PipActivity& other) const {
        if (kind_ != other.kind_) return false;
        return kind_ != Kind::reacting || (reaction_ == other.reaction_ && batch_ == other.batch_);
    }

private:
    PipActivity(Kind kind, PipReaction reaction, int64_t batch) : kind_(kind), reaction_(reaction), batch_(batch) {}
    Kind kind_;
    PipReaction reaction_;
    int64_t batch_;
};

// Turns the outcomes of the queue's jobs into the mascot's activity, reacting once to each settled batch.
// `Id` is the job identifier type (the job's UUID in the application).
template <class Id = Uuid, class Hash = std::hash<Id>>
class PipActivityTracker {
public:
    using Outcomes = std::unordered_map<Id, FileOutcome, Hash>;

    const PipActivity& activity() const { return activity_; }

    // Called after every change of the job list with each job's outcome.
    void update(const Outcomes& outcomes) {
        std::unordered_set<Id, Hash> nowPending;
        for (const auto& [id, outcome] : outcomes)
            if (outcome == FileOutcome::pending) nowPending.insert(id);

        if (nowPending == pending_) {
            if (outcomes.empty()) activity_ = PipActivity::resting();
            return;
        }
        pending_ = nowPending;
        batch_.insert(nowPending.begin(), nowPending.end());
        if (!pending_.empty()) {
            activity_ = PipActivity::working();
            return;
        }

        // The batch settled. Jobs removed from the list meanwhile are skipped.
        std::vector<FileOutcome> settled;
        for (const Id& id : batch_) {
            auto found = outcomes.find(id);
            if (found != outcomes.end()) settled.push_back(found->second);
        }
        batch_.clear();
        ++settledBatches_;
        const auto reaction = pipreaction::settled(settled);
        activity_ = reaction ? PipActivity::reacting(*reaction, settledBatches_) : PipActivity::resting();
    }

private:
    PipActivity activity_ = PipActivity::resting();
    std::unordered_set<Id, Hash> pending_;
    std::unordered_set<Id, Hash> batch_;
    int64_t settledBatches_ = 0;
};

}  // namespace zendry
