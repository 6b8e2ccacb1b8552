/*
 * Works out which release notes to offer and keeps the state that the sheet and the pill show.
 * settle takes the launch decision from the recorded history, the running build and whether files
 * came; the other calls move between sheet, pill and nothing. The version list is set before
 * changed is emitted, because listeners read it while the signal runs.
 */
#include "app/whatsnew/WhatsNewController.hpp"

#include <system_error>

#include "app/common/SettingsPreferenceStore.hpp"
#include "app/common/ThisApplication.hpp"
#include "core/files/RuleFile.hpp"
#include "core/presentation/ReleaseNote.hpp"

namespace zendry {

// Made at the first call and shared by every controller set up through
// WhatsNewSetup::application().
std::shared_ptr<LaunchRecord> LaunchRecord::process() {
    static const std::shared_ptr<LaunchRecord> record =
        std::make_shared<LaunchRecord>(std::make_shared<SettingsPreferenceStore>());
    return record;
}

const LaunchHistory& LaunchRecord::history(std::optional<int64_t> currentBuild) {
    // The result has to be kept: recording stores the current build, so reading again in this run
    // could take that build for the previous one.
    if (!history_) history_ = LaunchHistory::record(*preferences_, currentBuild);
    return *history_;
}

WhatsNewSetup WhatsNewSetup::application() {
    WhatsNewSetup setup;
    setup.version = thisApplication().version;
    setup.build = thisApplication().build;
    std::error_code ec;
    // The link names the running program's file whatever the working directory is. If it cannot be
    // read, notesFile stays empty and no notes are loaded.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) setup.notesFile = rulefile::resourcesFolder(program) / "WhatsNew.json";
    setup.launches = LaunchRecord::process();
    return setup;
}

WhatsNewController::WhatsNewController(QObject* parent) : WhatsNewController(WhatsNewSetup::application(), parent) {}

WhatsNewController::WhatsNewController(WhatsNewSetup setup, QObject* parent)
    : QObject(parent),
      version_(std::move(setup.version)),
      buildNumber_(releasenote::buildNumber(setup.build)),
      launches_(std::move(setup.launches)) {
    // A missing or bad notes file, or one bad record in it, leaves no notes at all; nothing is reported.
    if (!setup.notesFile.empty()) notes_ = releasenote::load(setup.notesFile);
    // Keeps launches_ from being null, as settle uses it without a check.
    if (!launches_) launches_ = std::make_shared<LaunchRecord>(std::make_shared<MemoryPreferenceStore>());
}

void WhatsNewController::present(bool presented, bool showsPill) {
    isPresented_ = presented;
    showsPill_ = showsPill;
    emit changed();
}

void WhatsNewController::settle(bool listIsEmpty) {
    if (launch_) return;
    const LaunchHistory& history = launches_->history(buildNumber_);
    // Files count the same whether they were handed over before the decision or are already in the
    // list when it is taken.
    launch_ = WhatsNew(history.previousBuild, history.ranBefore, currentBuild(), notes_,
                       filesArrivedBeforeSettling_ || !listIsEmpty);
    versions_ = launch_->versions;
    switch (launch_->presentation) {
        case WhatsNewPresentation::sheet:
            // Marks the sheet as one that filesArrived may take away again.
            presentedAutomatically_ = true;
            present(true, showsPill_);
            return;
        case WhatsNewPresentation::pill: present(isPresented_, true); return;
        case WhatsNewPresentation::nothing: emit changed(); return;
    }
}

void WhatsNewController::filesArrived() {
    if (!launch_) {
        filesArrivedBeforeSettling_ = true;
        return;
    }
    // The automatic sheet gives way to the files: its notes wait in the pill. A sheet the user opened stays.
    if (!isPresented_ || !presentedAutomatically_) return;
    presentedAutomatically_ = false;
    present(false, true);
}

void WhatsNewController::showFromMenu() {
    // Before the decision the menu still works, from an empty decision that is neither kept nor recorded.
    const WhatsNew launch = launch_.value_or(WhatsNew(std::nullopt, false, currentBuild(), {}, false));
    versions_ = WhatsNew::menu(launch, currentBuild(), version_, notes_);
    presentedAutomatically_ = false;
    present(true, false);
}

void WhatsNewController::showFromPill() {
    // Before the decision the list is empty and no sheet opens; either way the pill goes away.
    versions_ = launch_ ? launch_->versions : std::vector<WhatsNewVersion>{};
    presentedAutomatically_ = false;
    present(!versions_.empty(), false);
}

void WhatsNewController::done() {
    presentedAutomatically_ = false;
    present(false, showsPill_);
}

void WhatsNewController::dismissed() {
    // A report that comes when the sheet is already marked closed, as after done(), changes
    // nothing and emits nothing.
    if (!isPresented_) return;
    present(false, showsPill_);
}

}  // namespace zendry
