#pragma once

#include "core/jobs/Job.hpp"
#include "core/text/Language.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// What quitting would lose: jobs with work in flight and jobs holding an unsaved copy.
struct QuitProtection {
    int pendingJobs = 0;
    int unsavedResults = 0;

    template <typename Range>
    static QuitProtection ofStates(const Range& states) {
        QuitProtection p;
        for (JobState s : states) {
            if (s == JobState::queued || s == JobState::running) ++p.pendingJobs;
            if (s == JobState::ready) ++p.unsavedResults;
        }
        return p;
    }
    // From the jobs themselves, with the one unsaved-copy rule that Save All follows.
    static QuitProtection ofJobs(const std::vector<Job>& jobs);

    bool needsConfirmation() const { return pendingJobs > 0 || unsavedResults > 0; }
    bool operator==(const QuitProtection&) const = default;
};


enum class QuitChoice { keepWorking, quit, saveAllAndQuit };

struct QuitPrompt {
    std::string title;
    std::string detail;
    std::string keepWorkingTitle;
    std::string quitTitle;
    std::optional<std::string> saveAllTitle;

    static constexpr int keepWorkingButton = 0;
    static constexpr int quitButton = 1;
    static constexpr int saveAllButton = 2;

    static QuitPrompt make(const QuitProtection& protection, Language language);
    QuitChoice choice(int buttonIndex) const;
    bool operator==(const QuitPrompt&) const = default;
};

// Runs the shutdown exactly once per process, asking first when something would be lost; a request made
// while the question is open is refused.
class QuitCoordinator {
public:
    bool request(const QuitProtection& protection, const std::function<QuitChoice(const QuitProtection&)>& confirm,
                 const std::function<bool()>& saveAll, const std::function<void()>& shutdown);

private:
    enum class State { ready, confirming, approved };
    State state_ = State::ready;
};

}  // namespace zendry
