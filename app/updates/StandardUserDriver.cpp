#include "app/updates/StandardUserDriver.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zendry {

StandardUserDriver::StandardUserDriver(StandardUserDriverDelegate& delegate, QObject* parent)
    : QObject(parent), delegate_(delegate) {}

StandardUserDriver::~StandardUserDriver() { closeShown(); }

QWidget* StandardUserDriver::shownWindow() const { return shown_.data(); }

void StandardUserDriver::show(QMessageBox* box) {
    closeShown();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    shown_ = box;
    box->show();
    box->raise();
}

void StandardUserDriver::closeShown() {
    if (QWidget* widget = shown_.data()) {
        shown_ = nullptr;
        widget->disconnect();
        widget->close();
    }
}

void StandardUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Zendry"), QStringLiteral("Checking for updates…"),
                                QMessageBox::Cancel, nullptr);
    connect(box, &QMessageBox::finished, this, [cancellation = std::move(cancellation)](int) {
        if (cancellation) cancellation();
    });
    show(box);
}

void StandardUserDriver::showUpdateFound(const AppcastItem& item, const UpdateState& state,
                                         std::function<void(UpdateChoice)> reply) {
    const bool showIt = state.userInitiated || delegate_.shouldShowScheduledUpdate();
    delegate_.willHandleShowingUpdate(showIt, item, state);
    item_ = item;
    state_ = state;
    foundReply_ = std::move(reply);
    closeShown();
    // A scheduled update that the delegate keeps to itself waits for a focus request.
    if (showIt) showUpdateInFocus();
}

void StandardUserDriver::showUpdateInFocus() {
    if (shown_) {
        shown_->raise();
        shown_->activateWindow();
        return;
    }
    if (!item_ || !foundReply_) return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Software Update"),
                                QStringLiteral("A new version of Zendry is available."), QMessageBox::NoButton,
                                nullptr);
    box->setInformativeText(QStringLiteral("Zendry %1 is ready to install.").arg(QString::fromStdString(item_->displayVersion)));
    QPushButton* install = box->addButton(QStringLiteral("Install Update"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Remind Me Later"), QMessageBox::RejectRole);
    delegate_.didReceiveUserAttention(*item_);
    connect(box, &QMessageBox::finished, this, [this, box, install](int) {
        const QAbstractButton* clicked = box->clickedButton();
        auto reply = std::exchange(foundReply_, nullptr);
        if (!reply) return;
        reply(clicked == install ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    show(box);
}

void StandardUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Software Update"),
                                QStringLiteral("The update is ready to install."), QMessageBox::NoButton,
                                nullptr);
    box->setInformativeText(QStringLiteral("Zendry will quit and start again."));
    QPushButton* install = box->addButton(QStringLiteral("Install and Relaunch"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    connect(box, &QMessageBox::finished, this, [box, install, reply = std::move(reply)](int) {
        reply(box->clickedButton() == install ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    show(box);
}

void StandardUserDriver::showDownloadInitiated(std::function<void()>) { closeShown(); }
void StandardUserDriver::showDownloadDidReceiveExpectedContentLength(uint64_t) {}
void StandardUserDriver::showDownloadDidReceiveData(uint64_t) {}
void StandardUserDriver::showDownloadDidStartExtractingUpdate() {}
void StandardUserDriver::showExtractionReceivedProgress(double) {}
void StandardUserDriver::showInstallingUpdate(bool, std::function<void()>) { closeShown(); }

void StandardUserDriver::showUpdateNotFound(const std::string& text, std::function<void()> acknowledgement) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("You're up to date"),
                                QString::fromStdString(text), QMessageBox::Ok, nullptr);
    connect(box, &QMessageBox::finished, this, [acknowledgement = std::move(acknowledgement)](int) {
        if (acknowledgement) acknowledgement();
    });
    show(box);
}

void StandardUserDriver::showUpdaterError(const std::string& text, std::function<void()> acknowledgement) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Update Error"), QString::fromStdString(text),
                                QMessageBox::Ok, nullptr);
    connect(box, &QMessageBox::finished, this, [acknowledgement = std::move(acknowledgement)](int) {
        if (acknowledgement) acknowledgement();
    });
    show(box);
}

void StandardUserDriver::dismissUpdateInstallation() {
    closeShown();
    item_.reset();
    state_.reset();
    foundReply_ = nullptr;
    delegate_.willFinishUpdateSession();
}

}  // namespace zendry
