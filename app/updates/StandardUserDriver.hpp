#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>

#include "app/updates/Appcast.hpp"

class QWidget;
class QMessageBox;

namespace zendry {

// The user's answer where a person would choose.
enum class UpdateChoice { install, dismiss, skip };

struct UpdateState {
    bool userInitiated = false;
    bool operator==(const UpdateState&) const = default;
};

// What the standard user driver tells and asks its delegate.
class StandardUserDriverDelegate {
public:
    virtual ~StandardUserDriverDelegate() = default;
    // Whether an update found by a scheduled check is shown by the driver's own prompt.
    virtual bool shouldShowScheduledUpdate() { return true; }
    virtual bool supportsGentleReminders() { return false; }
    virtual void willHandleShowingUpdate(bool handleShowing, const AppcastItem& item, const UpdateState& state) = 0;
    virtual void didReceiveUserAttention(const AppcastItem& item) = 0;
    virtual void willFinishUpdateSession() = 0;
};

// Presents each step of an update as plain windows and hands the person's choice back through the reply
// functions. Windows are shown without blocking, so the application keeps running under them.
class StandardUserDriver : public QObject {
    Q_OBJECT

public:
    StandardUserDriver(StandardUserDriverDelegate& delegate, QObject* parent = nullptr);
    ~StandardUserDriver() override;

    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation);
    virtual void showUpdateFound(const AppcastItem& item, const UpdateState& state,
                                 std::function<void(UpdateChoice)> reply);
    virtual void showUpdateInFocus();
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply);
    virtual void showDownloadInitiated(std::function<void()> cancellation);
    virtual void showDownloadDidReceiveExpectedContentLength(uint64_t length);
    virtual void showDownloadDidReceiveData(uint64_t length);
    virtual void showDownloadDidStartExtractingUpdate();
    virtual void showExtractionReceivedProgress(double progress);
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication);
    virtual void showUpdateNotFound(const std::string& text, std::function<void()> acknowledgement);
    virtual void showUpdaterError(const std::string& text, std::function<void()> acknowledgement);
    virtual void dismissUpdateInstallation();
    // An update that was installed could not start and was rolled back: said once, by the build that was kept.
    void showUpdateRolledBack();

    // The window the driver shows now, if any (for the window's tests and to raise it).
    QWidget* shownWindow() const;

protected:
    StandardUserDriverDelegate& delegate() { return delegate_; }

private:
    void show(QMessageBox* box);
    void closeShown();

    StandardUserDriverDelegate& delegate_;
    QPointer<QWidget> shown_;
    // The update shown by the found-update prompt, or the one held back for a later focus request.
    std::optional<AppcastItem> item_;
    std::optional<UpdateState> state_;
    std::function<void(UpdateChoice)> foundReply_;
};

}  // namespace zendry
