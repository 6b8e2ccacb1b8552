/*
 * Declares the driver that UpdateController hands to the update engine, with the state that steers
 * its answers: a question asked before a relaunch, a flag, a held reply and a receiver for
 * progress events. The controller supplies the question and the receiver, and sets the flag before
 * a check. The "not found" and error steps are not overridden, so they still appear as the base
 * class's windows.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/updates/StandardUserDriver.hpp"
#include "core/presentation/HeldReply.hpp"
#include "core/presentation/UpdateProgress.hpp"

namespace zendry {

// The application's user driver: installs what a pill-started check finds without a prompt when the queue
// allows a restart, and reports download and installation steps as progress events instead of windows.
class OneClickInstallDriver : public StandardUserDriver {
    Q_OBJECT

public:
    OneClickInstallDriver(StandardUserDriverDelegate& delegate, std::function<bool()> safeToRelaunch,
                          QObject* parent = nullptr);

    std::function<bool()> safeToRelaunch;
    // UpdateController::installFromPill sets this just before it starts a check; its
    // checkForUpdates leaves the flag as it is.
    bool installsWhatItFinds = false;
    std::unique_ptr<HeldReply<UpdateChoice>> held;
    // Starts as a function that does nothing, so send can call it without a test; an empty
    // function must not be stored here.
    std::function<void(std::optional<UpdateProgress::Event>)> progress = [](std::optional<UpdateProgress::Event>) {};

    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const AppcastItem& item, const UpdateState& state,
                         std::function<void(UpdateChoice)> reply) override;
    void showUpdateInFocus() override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(uint64_t length) override;
    void showDownloadDidReceiveData(uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void dismissUpdateInstallation() override;

private:
    void send(std::optional<UpdateProgress::Event> event) { progress(std::move(event)); }
};

}  // namespace zendry
