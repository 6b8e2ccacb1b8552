/*
 * Joins the update engine to the window: it builds the driver and the engine, starts the engine
 * when there is a feed and a key, and keeps what the window shows in members with change signals.
 * Checks go out to the updater; results come back through the driver's progress function into
 * applyProgress and through the delegate methods into apply. Without a feed or key, or when start
 * throws, started_ stays false and requests for a check do nothing.
 */
#include "app/updates/UpdateController.hpp"

#include <QGuiApplication>
#include <QPointer>

#include <syslog.h>

#include "app/common/SettingsPreferenceStore.hpp"
#include "app/common/ThisApplication.hpp"
#include "app/updates/UpdateInstaller.hpp"
#include "app/updates/UpdateRelaunch.hpp"
#include "base/ZendryError.hpp"
#include "core/presentation/UpdateSchedule.hpp"
#include "core/text/Catalogue.hpp"
#include "core/text/Presented.hpp"

namespace zendry {

UpdateControllerSetup UpdateControllerSetup::application() {
    UpdateControllerSetup setup;
    setup.info = thisApplication();
    // rootOf gives none when the program does not run from a versions/<build>/bin folder with a
    // current link beside versions.
    setup.updater.root = updateinstall::rootOf("/proc/self/exe");
    setup.updater.build = setup.info.buildNumber().value_or(0);
    setup.updater.executable = std::filesystem::read_symlink("/proc/self/exe");
    setup.updater.https = thisApplicationTransfers();
    setup.preferences = std::make_shared<SettingsPreferenceStore>();
    setup.log = [](const std::string& line) { ::syslog(LOG_ERR, "%s", line.c_str()); };
    return setup;
}

UpdateController::UpdateController(QObject* parent) : UpdateController(UpdateControllerSetup::application(), parent) {}

UpdateController::UpdateController(UpdateControllerSetup setup, QObject* parent)
    : QObject(parent), preferences_(std::move(setup.preferences)), bundleIdentifier_(setup.bundleIdentifier) {
    if (!preferences_) preferences_ = std::make_shared<MemoryPreferenceStore>();
    // A stored value that is not a boolean is treated like a missing one, and
    // automaticChecksEnabled then decides.
    const auto stored = preferences_->value(updateschedule::automaticChecksKey);
    automaticChecks_ = updateschedule::automaticChecksEnabled(
        stored && stored->is_boolean() ? std::optional<bool>(stored->get<bool>()) : std::nullopt);
    feedURL_ = setup.info.feed();

    QPointer<UpdateController> self = this;
    // canBeginUpdate is looked up at each call, not copied, so the function the window puts there
    // later is the one that counts. Once the controller is gone the answer is false.
    driver_ = std::make_unique<OneClickInstallDriver>(*this, [self] { return self && self->canBeginUpdate(); });
    driver_->progress = [self](std::optional<UpdateProgress::Event> event) {
        if (self) self->applyProgress(event);
    };
    setup.updater.publicKey = setup.info.updatePublicKey.value_or("");
    // The engine is given the driver, this object and the preferences by reference, so the driver
    // is built before it. Only setup.updater is moved from; the log and info are still read below.
    updater_ = std::make_unique<Updater>(std::move(setup.updater), *driver_, *this, *preferences_);
    updater_->log = setup.log;
    canCheckForUpdates_ = updater_->canCheckForUpdates();
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        if (canCheckForUpdates_ == canCheck) return;
        canCheckForUpdates_ = canCheck;
        emit canCheckForUpdatesChanged();
    });

    if (!feedURL_) return;
    if (!setup.info.updatePublicKey) return;
    try {
        updater_->start();
    } catch (const std::exception& e) {
        if (setup.log) setup.log(std::string("Zendry: the updater did not start: ") + e.what());
        return;
    }
    started_ = true;
    updater_->setAutomaticallyChecksForUpdates(automaticChecks_);
    updater_->setAutomaticallyDownloadsUpdates(false);
    updater_->setUpdateCheckInterval(updateschedule::interval);
    // Every start with automatic checks on asks for a check, without the test of the last date
    // that checkIfDue makes.
    if (automaticChecks_) updater_->checkForUpdatesInBackground();
    // Under a plain QCoreApplication the cast gives null and no activation is watched.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        activation_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) {
                                  if (state == Qt::ApplicationActive) checkIfDue();
                              });
    }
}

UpdateController::~UpdateController() {
    // Keeps an activation from reaching checkIfDue while the engine is taken down.
    disconnect(activation_);
    // The updater goes first: it waits for its transfer and may still report to the driver.
    updater_.reset();
    driver_.reset();
}

void UpdateController::setAutomaticChecks(bool on) {
    if (on == automaticChecks_) return;
    // Saved even when the engine did not start, so the choice holds for the next run.
    preferences_->setValue(updateschedule::automaticChecksKey, on);
    automaticChecks_ = on;
    emit automaticChecksChanged();
    if (!started_) return;
    updater_->setAutomaticallyChecksForUpdates(on);
    if (on && updater_->canCheckForUpdates()) updater_->checkForUpdatesInBackground();
}

void UpdateController::checkIfDue() {
    if (!started_ || !automaticChecks_ || !updater_->canCheckForUpdates()) return;
    if (updateschedule::checksOnActivation(updater_->lastUpdateCheckDate(), std::chrono::system_clock::now()))
        updater_->checkForUpdatesInBackground();
}

void UpdateController::applyProgress(const std::optional<UpdateProgress::Event>& event) {
    if (!event) {
        progress_.reset();
    } else {
        // The first event of a session starts from an empty progress; later ones build on the
        // last. An event of none ends it.
        UpdateProgress next = progress_.value_or(UpdateProgress{});
        next.apply(*event);
        progress_ = next;
    }
    emit progressChanged();
}

std::optional<UpdateRefusal> UpdateController::mayPerformCheck(UpdateCheckKind kind) {
    // Background checks pass even while the queue is busy, since what they find is only noted and
    // not prompted for. A check the person starts is refused then, under a name such as
    // "app.zendry.Zendry.Updates".
    if (kind == UpdateCheckKind::background || canBeginUpdate()) return std::nullopt;
    return UpdateRefusal{bundleIdentifier_ + ".Updates", 1, catalogue::text(Presented::updateRefused, language::current())};
}

void UpdateController::checkForUpdates() {
    if (started_) updater_->checkForUpdates();
}

void UpdateController::installFromPill() {
    // Tested before the flag is set, so a busy engine does not leave it on for a later check.
    if (!started_ || !canCheckForUpdates_) return;
    driver_->installsWhatItFinds = true;
    updater_->checkForUpdates();
}

void UpdateController::tellRollbackOnce() {
    const auto rolledBack = preferences_->value(updaterelaunch::kRolledBackKey);
    if (!rolledBack || rolledBack->is_null()) return;
    // Cleared and written out before the message opens, so it is not told again if the program
    // ends while the box is up. The null stored here is what the test above takes for nothing to
    // tell.
    preferences_->setValue(updaterelaunch::kRolledBackKey, nullptr);
    preferences_->sync();
    driver_->showUpdateRolledBack();
}

void UpdateController::apply(const UpdateEvent& event) {
    // An event that leaves the activity as it was sends no signal.
    const UpdateActivity next = activity_.applying(event);
    if (next == activity_) return;
    activity_ = next;
    emit activityChanged();
}

}  // namespace zendry
