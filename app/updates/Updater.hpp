#pragma once

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/updates/Appcast.hpp"
#include "app/updates/StandardUserDriver.hpp"
#include "app/updates/UpdateFailure.hpp"
#include "core/presentation/PreferenceStore.hpp"
#include "core/presentation/WhatsNew.hpp"
#include "platform/net/HttpsClient.hpp"

namespace zendry {

enum class UpdateCheckKind { background, userInitiated };

// Why a check was refused: the refusing side's domain and code, and the sentence shown.
struct UpdateRefusal {
    std::string domain;
    int code = 0;
    std::string description;
    bool operator==(const UpdateRefusal&) const = default;
};

// What the updater asks of and tells its owner.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual std::optional<std::string> feedURL() = 0;
    // None to allow the check.
    virtual std::optional<UpdateRefusal> mayPerformCheck(UpdateCheckKind kind) = 0;
    virtual void willDownloadUpdate() = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void didAbort(const std::string& error) = 0;
    virtual void didFinishUpdateCycle(const std::optional<std::string>& error) = 0;
};

// Where this copy of the program lives and what it trusts; made from compiled-in values only.
struct UpdaterSettings {
    std::optional<std::filesystem::path> root;  // the updatable install, none when the copy cannot replace itself
    int64_t build = 0;                          // ours
    std::string publicKey;                      // base64 Ed25519
    platform::HttpsSettings https;
    std::filesystem::path executable;           // this program, which becomes the helper after an install
};

// The update engine: reads the signed feed, downloads into the install's downloads folder, checks the length and
// signature before the archive is read, unpacks safely, checks the tree, and switches `current` atomically. Every
// step of the user's part goes through the user driver; the delegate hears the cycle's reports. Main thread only;
// transfers and unpacking run on a worker thread.
class Updater : public QObject {
    Q_OBJECT

public:
    // The same entry the launch history looks for to tell that the application ran before.
    static constexpr std::string_view lastCheckKey = LaunchHistory::updaterLastCheckKey;
    // A build that was installed, could not start and was rolled back: never offered again, a newer one is.
    static constexpr std::string_view skippedBuildKey = "ZendryUpdateSkippedBuild";

    Updater(UpdaterSettings settings, StandardUserDriver& driver, UpdaterDelegate& delegate,
            PreferenceStore& preferences, QObject* parent = nullptr);
    ~Updater() override;

    // Throws ZendryError with the reason when this copy takes no updates.
    void start();

    void checkForUpdatesInBackground();
    void checkForUpdates();
    bool canCheckForUpdates() const { return canCheck_; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const;

    bool automaticallyChecksForUpdates() const { return automaticChecks_; }
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const { return automaticDownloads_; }
    void setAutomaticallyDownloadsUpdates(bool on) { automaticDownloads_ = on; }
    std::chrono::seconds updateCheckInterval() const { return interval_; }
    void setUpdateCheckInterval(std::chrono::seconds interval);

    // How the new build takes over once `current` points at it: by default the old build starts its helper
    // and then calls `quit`, the shell's quit coordination.
    std::function<void(const std::string& newBuild, const std::string& oldBuild)> relaunch;
    std::function<void()> quit = [] {};
    // Where a failure's English sentence and its detail (libcurl's text, a system error) are written.
    std::function<void(const std::string&)> log;

    // The install root that `start` accepted.
    const std::optional<std::filesystem::path>& root() const { return settings_.root; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    enum class Stage { idle, checking, awaitingChoice, downloading, awaitingRelaunch, installing };
    struct Prepared {
        std::filesystem::path staged;
        std::optional<UpdateFailure> error;
    };

    void beginCheck(UpdateCheckKind kind);
    void checked(UpdateCheckKind kind, const platform::HttpsResult& result, const QByteArray& body);
    void chose(UpdateChoice choice);
    void download();
    void prepared(const Prepared& result);
    void relaunchChosen(UpdateChoice choice);
    void install();
    void fail(const UpdateFailure& failure);
    std::optional<int64_t> skippedBuild() const;
    void endSession(const std::optional<std::string>& error);
    void setCanCheck(bool canCheck);
    void scheduleNext();
    template <class F>
    void onMain(F f);

    UpdaterSettings settings_;
    StandardUserDriver& driver_;
    UpdaterDelegate& delegate_;
    PreferenceStore& preferences_;
    bool started_ = false;
    bool canCheck_ = false;
    bool automaticChecks_ = false;
    bool automaticDownloads_ = false;
    std::chrono::seconds interval_{3600};
    QTimer schedule_;
    Stage stage_ = Stage::idle;
    bool userInitiated_ = false;
    uint64_t session_ = 0;  // counts sessions, so a reply of an ended one is ignored
    std::optional<AppcastItem> item_;
    std::filesystem::path download_;
    std::filesystem::path staged_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> work_;
};

}  // namespace zendry
