/*
 * Picks one reaction for a whole batch of outcomes and maps each reaction to its gesture.
 */
#include "core/presentation/PipActivityTracker.hpp"

#include <algorithm>

namespace zendry::pipreaction {

PipGesture gesture(PipReaction reaction) {
    switch (reaction) {
        case PipReaction::celebrate: return PipGesture::celebration;
        case PipReaction::shrug: return PipGesture::shrug;
        case PipReaction::concern: return PipGesture::concern;
    }
    return PipGesture::celebration;
}

std::optional<PipReaction> settled(const std::vector<FileOutcome>& outcomes) {
    auto any = [&](FileOutcome o) { return std::find(outcomes.begin(), outcomes.end(), o) != outcomes.end(); };
    // The order of the checks is the priority: one problem among many lighter copies still gives
    // concern. Pending and canceled files count for nothing, so a list of only those, or an empty
    // one, gives no reaction.
    if (any(FileOutcome::problem)) return PipReaction::concern;
    if (any(FileOutcome::lighter)) return PipReaction::celebrate;
    if (any(FileOutcome::alreadySmall)) return PipReaction::shrug;
    return std::nullopt;
}

}  // namespace zendry::pipreaction
