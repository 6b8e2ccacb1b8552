/*
 * Settles whether a quit may go ahead, asking first when queued work or unsaved copies would be
 * lost. Counts taken from the jobs shape the prompt's texts, the index of the pressed button is
 * turned back into a choice, and the coordinator acts on that choice. Its state goes from ready to
 * confirming, then on to approved or back to ready when the user stays.
 */
#include "core/presentation/QuitCoordinator.hpp"

#include "core/presentation/UnsavedCopies.hpp"
#include "core/text/Presented.hpp"

namespace zendry {

QuitProtection QuitProtection::ofJobs(const std::vector<Job>& jobs) {
    return {unsavedcopies::countWorkInFlight(jobs), unsavedcopies::countUnsaved(jobs)};
}

QuitPrompt QuitPrompt::make(const QuitProtection& p, Language language) {
    using catalogue::text;
    QuitPrompt prompt;
    prompt.title = text(Presented::quitTitle, language);
    // A count of zero adds no phrase: with 0 pending jobs and 3 unsaved copies the detail is the
    // copies phrase followed by the consequence.
    if (p.pendingJobs == 1) prompt.detail += text(Presented::quitFilesOne, language);
    else if (p.pendingJobs > 1) prompt.detail += text(Presented::quitFilesMany, {p.pendingJobs}, language);
    if (p.unsavedResults == 1) prompt.detail += text(Presented::quitCopiesOne, language);
    else if (p.unsavedResults > 1) prompt.detail += text(Presented::quitCopiesMany, {p.unsavedResults}, language);
    prompt.detail += text(Presented::quitConsequence, language);
    prompt.keepWorkingTitle = text(Presented::quitKeepWorking, language);
    prompt.quitTitle = text(p.pendingJobs >= 1 ? Presented::quitCancelJobs : Presented::quitDiscard, language);
    if (p.pendingJobs == 0 && p.unsavedResults >= 1) prompt.saveAllTitle = text(Presented::quitSaveAll, language);
    return prompt;
}

QuitChoice QuitPrompt::choice(int buttonIndex) const {
    if (buttonIndex == quitButton) return QuitChoice::quit;
    // The index counts only if its title was made; an index that matches no offered button falls
    // through to the choice that loses nothing.
    if (buttonIndex == saveAllButton && saveAllTitle) return QuitChoice::saveAllAndQuit;
    return QuitChoice::keepWorking;
}

bool QuitCoordinator::request(const QuitProtection& protection,
                              const std::function<QuitChoice(const QuitProtection&)>& confirm,
                              const std::function<bool()>& saveAll, const std::function<void()>& shutdown) {
    switch (state_) {
        case State::approved: return true;
        case State::confirming: return false;
        case State::ready: break;
    }
    if (protection.pendingJobs <= 0 && protection.unsavedResults <= 0) {
        state_ = State::approved;
        shutdown();
        return true;
    }
    // Set before asking, because confirm may let a second request in while it waits.
    state_ = State::confirming;
    const QuitChoice answer = confirm(protection);
    bool go = answer == QuitChoice::quit;
    if (answer == QuitChoice::saveAllAndQuit) go = saveAll();
    if (!go) {
        state_ = State::ready;
        return false;
    }
    // Approved before the shutdown runs, so a request made from inside it returns true without
    // starting it again.
    state_ = State::approved;
    shutdown();
    return true;
}

}  // namespace zendry
