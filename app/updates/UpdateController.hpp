#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/updates/OneClickInstallDriver.hpp"
#include "app/updates/Updater.hpp"
#include "core/presentation/ApplicationInfo.hpp"
#include "core/presentation/PreferenceStore.hpp"
#include "core/presentation/UpdateActivity.hpp"
#include "core/presentation/UpdateProgress.hpp"

namespace zendry {

// What the controller is made from: this build's facts, the engine's settings, the preferences and the log.
struct UpdateControllerSetup {
    ApplicationInfo info;
    UpdaterSettings updater;  // its key is taken from `info`
    std::shared_ptr<PreferenceStore> preferences;
    std::function<void(const std::string&)> log;
    std::string bundleIdentifier = "app.zendry.Zendry";

    // This program's own: compiled-in facts, the install it runs from, the settings store and the system log.
    static UpdateControllerSetup application();
};

// The application's single owner of the updater: decides the feed, starts the engine only with a key, and turns
// its reports into what the window shows (can-check, activity, progress). Main thread only.
class UpdateController : public QObject, public UpdaterDelegate, public StandardUserDriverDelegate {
    Q_OBJECT

public:
    explicit UpdateController(QObject* parent = nullptr);
    explicit UpdateController(UpdateControllerSetup setup, QObject* parent = nullptr);
    ~UpdateController() override;

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    UpdateActivity activity() const { return activity_; }
    const std::optional<UpdateProgress>& progress() const { return progress_; }
    bool automaticChecks() const { return automaticChecks_; }
    void setAutomaticChecks(bool on);
    bool started() const { return started_; }
    const std::optional<std::string>& feedURL() const { return feedURL_; }

    // Replaced by the window so that an update begins only while the queue is idle.
    std::function<bool()> canBeginUpdate = [] { return true; };

    // Run on every activation of the application.
    void checkIfDue();
    void applyProgress(const std::optional<UpdateProgress::Event>& event);

    // The menu's "Check for Updates…": the standard driver presents it.
    void checkForUpdates();
    // The pill: installs what the check finds without a prompt when the queue is idle.
    void installFromPill();
    // When the window shows: a rollback that the relaunch helper recorded is told, once.
    void tellRollbackOnce();

    Updater& updater() { return *updater_; }
    OneClickInstallDriver& driver() { return *driver_; }

    // UpdaterDelegate
    std::optional<std::string> feedURL() override { return feedURL_; }
    std::optional<UpdateRefusal> mayPerformCheck(UpdateCheckKind kind) override;
    void willDownloadUpdate() override { apply(UpdateEvent::downloadStarted()); }
    void didNotFindUpdate() override { apply(UpdateEvent::noUpdateFound()); }
    void didAbort(const std::string&) override { apply(UpdateEvent::installAborted()); }
    void didFinishUpdateCycle(const std::optional<std::string>& error) override {
        if (error) apply(UpdateEvent::installAborted());
    }

    // StandardUserDriverDelegate
    bool supportsGentleReminders() override { return true; }
    bool shouldShowScheduledUpdate() override { return false; }
    void willHandleShowingUpdate(bool handleShowing, const AppcastItem& item, const UpdateState&) override {
        apply(handleShowing ? UpdateEvent::attended() : UpdateEvent::found(item.displayVersion));
    }
    void didReceiveUserAttention(const AppcastItem&) override { apply(UpdateEvent::attended()); }
    void willFinishUpdateSession() override { apply(UpdateEvent::sessionFinished()); }

signals:
    void canCheckForUpdatesChanged();
    void activityChanged();
    void progressChanged();
    void automaticChecksChanged();

private:
    void apply(const UpdateEvent& event);

    bool canCheckForUpdates_ = false;
    UpdateActivity activity_ = UpdateActivity::idle();
    std::optional<UpdateProgress> progress_;
    bool automaticChecks_ = true;
    bool started_ = false;
    std::shared_ptr<PreferenceStore> preferences_;
    std::optional<std::string> feedURL_;
    std::string bundleIdentifier_;
    std::unique_ptr<OneClickInstallDriver> driver_;
    std::unique_ptr<Updater> updater_;
    QMetaObject::Connection activation_;
};

}  // namespace zendry
