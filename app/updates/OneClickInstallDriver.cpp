/*
 * Drives an update with as few windows as it can: where the decision allows, it answers a found
 * update with install at once, and otherwise it falls back to the standard prompts. The flag
 * installsWhatItFinds stands for one click and is used up by the next found update, focus request
 * or dismissal. The reply to a found update waits in held, so a later click can still answer it.
 * Download and extraction steps are passed on through send as progress events.
 */
#include "app/updates/OneClickInstallDriver.hpp"

namespace zendry {

using Event = UpdateProgress::Event;

OneClickInstallDriver::OneClickInstallDriver(StandardUserDriverDelegate& delegate,
                                             std::function<bool()> safeToRelaunch, QObject* parent)
    : StandardUserDriver(delegate, parent), safeToRelaunch(std::move(safeToRelaunch)) {}

void OneClickInstallDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    // A check from the pill shows no checking window.
    if (installsWhatItFinds) return;
    StandardUserDriver::showUserInitiatedUpdateCheck([cancellation = std::move(cancellation)] { cancellation(); });
}

void OneClickInstallDriver::showUpdateFound(const AppcastItem& item, const UpdateState& state,
                                            std::function<void(UpdateChoice)> reply) {
    held = std::make_unique<HeldReply<UpdateChoice>>(std::move(reply));
    const bool pillClicked = installsWhatItFinds;
    const bool safe = safeToRelaunch();
    // Cleared whatever the decision turns out to be, so one click never carries over to a later
    // update.
    installsWhatItFinds = false;
    // The last argument is true because the reply was stored just above and nobody has answered it
    // yet.
    if (pillinstalldecision::decide(pillClicked, safe, true) == PillInstallDecision::installNow) {
        send(Event::downloadStarted());
        held->answer(UpdateChoice::install);
        return;
    }
    // This pointer is only compared with held and never followed, since the holder may be gone by
    // the time the prompt is answered.
    HeldReply<UpdateChoice>* holder = held.get();
    StandardUserDriver::showUpdateFound(item, state, [this, holder](UpdateChoice choice) {
        // A newer found update or a dismissal replaced the holder: this prompt's answer is stale.
        if (held.get() == holder) held->answer(choice);
    });
}

void OneClickInstallDriver::showUpdateInFocus() {
    const bool pillClicked = installsWhatItFinds;
    installsWhatItFinds = false;
    const bool safe = safeToRelaunch();
    // held is empty before the first found update and after a dismissal. The answer below uses
    // held without another test, so installNow must be decided only when this is true.
    const bool holdsUnanswered = held && !held->isAnswered();
    if (pillinstalldecision::decide(pillClicked, safe, holdsUnanswered) == PillInstallDecision::installNow) {
        send(Event::downloadStarted());
        held->answer(UpdateChoice::install);
        return;
    }
    StandardUserDriver::showUpdateInFocus();
}

void OneClickInstallDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) {
    // Asked afresh instead of relying on the answer given when the update was found, because it
    // may have changed during the download. If a relaunch is safe, install is answered without a
    // prompt.
    if (safeToRelaunch()) {
        reply(UpdateChoice::install);
        return;
    }
    StandardUserDriver::showReadyToInstallAndRelaunch([reply = std::move(reply)](UpdateChoice choice) { reply(choice); });
}

// The download cannot be cancelled from the application; the cancellation function is dropped.
void OneClickInstallDriver::showDownloadInitiated(std::function<void()>) { send(Event::downloadStarted()); }

void OneClickInstallDriver::showDownloadDidReceiveExpectedContentLength(uint64_t length) {
    send(Event::expectedLength(length));
}

void OneClickInstallDriver::showDownloadDidReceiveData(uint64_t length) { send(Event::received(length)); }

// Extraction is reported from 0.0 here, before the first fraction arrives.
void OneClickInstallDriver::showDownloadDidStartExtractingUpdate() { send(Event::extracting(0.0)); }

void OneClickInstallDriver::showExtractionReceivedProgress(double fraction) { send(Event::extracting(fraction)); }

void OneClickInstallDriver::showInstallingUpdate(bool applicationTerminated,
                                                 std::function<void()> retryTerminatingApplication) {
    StandardUserDriver::showInstallingUpdate(applicationTerminated,
                                             [retry = std::move(retryTerminatingApplication)] { retry(); });
    send(Event::installing());
}

void OneClickInstallDriver::dismissUpdateInstallation() {
    installsWhatItFinds = false;
    // Without the holder, a prompt that is still open and answered later no longer matches in
    // showUpdateFound, so its answer is dropped.
    held.reset();
    send(std::nullopt);
    StandardUserDriver::dismissUpdateInstallation();
}

}  // namespace zendry
