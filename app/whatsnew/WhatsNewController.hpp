#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/presentation/PreferenceStore.hpp"
#include "core/presentation/WhatsNew.hpp"

namespace zendry {

// The launch history, read and recorded at most once for as long as it lives: the application keeps one for the
// whole process, so a second decision in the same run sees what the first one saw.
class LaunchRecord {
public:
    explicit LaunchRecord(std::shared_ptr<PreferenceStore> preferences) : preferences_(std::move(preferences)) {}

    // The process's own record, on the application's settings.
    static std::shared_ptr<LaunchRecord> process();

    // The history as it was before this run; the first call also stores `currentBuild` (when known) for the next.
    const LaunchHistory& history(std::optional<int64_t> currentBuild);

private:
    std::shared_ptr<PreferenceStore> preferences_;
    std::optional<LaunchHistory> history_;
};

// What the controller is made from: the running version and build, the release-notes file and the launch record.
struct WhatsNewSetup {
    std::string version;  // the display version
    std::string build;    // the build number as text; one that does not parse counts as no build
    std::filesystem::path notesFile;
    std::shared_ptr<LaunchRecord> launches;

    // This program's own: compiled-in facts, WhatsNew.json of its resources folder and the process's record.
    static WhatsNewSetup application();
};

// Decides once per run whether the release notes since the last run are offered (as the sheet, or as a pill when
// the application was opened with files) and opens them on demand. Main thread only.
class WhatsNewController : public QObject {
    Q_OBJECT

public:
    explicit WhatsNewController(QObject* parent = nullptr);
    explicit WhatsNewController(WhatsNewSetup setup, QObject* parent = nullptr);

    bool isPresented() const { return isPresented_; }
    bool showsPill() const { return showsPill_; }
    const std::vector<WhatsNewVersion>& versions() const { return versions_; }
    const std::string& version() const { return version_; }
    int64_t currentBuild() const { return buildNumber_.value_or(0); }
    const std::vector<ReleaseNote>& notes() const { return notes_; }
    const std::optional<WhatsNew>& launch() const { return launch_; }
    bool presentedAutomatically() const { return presentedAutomatically_; }

    // The launch decision, a second after the window's content appears; later calls change nothing.
    void settle(bool listIsEmpty);
    // Files handed over by the system, before they join the queue.
    void filesArrived();
    void showFromMenu();
    void showFromPill();
    // The sheet's Continue.
    void done();
    // The sheet went away in another way (Escape, closing it): how it was opened is kept.
    void dismissed();

signals:
    void changed();

private:
    void present(bool presented, bool showsPill);

    bool isPresented_ = false;
    bool showsPill_ = false;
    std::vector<WhatsNewVersion> versions_;
    std::string version_;
    std::vector<ReleaseNote> notes_;
    std::optional<int64_t> buildNumber_;
    std::optional<WhatsNew> launch_;
    bool filesArrivedBeforeSettling_ = false;
    bool presentedAutomatically_ = false;
    std::shared_ptr<LaunchRecord> launches_;
};

}  // namespace zendry
