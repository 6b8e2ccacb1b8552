/*
 * Shows the steps of an update in one message box at a time and turns the box's finished signal
 * into a call of the reply or callback that came with the step. Boxes open through show, which
 * first closes the one before it without letting it answer. A found update is kept in item_ and
 * foundReply_, so showUpdateInFocus can open its prompt at once or later, until the prompt is
 * answered or dismissUpdateInstallation forgets it.
 */
#include "app/updates/StandardUserDriver.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/text/UpdateText.hpp"

namespace zendry {

namespace {

// The language is read when a box is built, so a box that is already open keeps the one it was
// built with.
template <Catalogue Case>
QString shownText(Case value) {
    return QString::fromStdString(catalogue::text(value, language::current()));
}

// A standard button, named in the user's language.
void nameButton(QMessageBox* box, QMessageBox::StandardButton which, Chrome name) {
    if (QAbstractButton* button = box->button(which)) button->setText(shownText(name));
}

}  // namespace

StandardUserDriver::StandardUserDriver(StandardUserDriverDelegate& delegate, QObject* parent)
    : QObject(parent), delegate_(delegate) {}

// The boxes have no parent widget, so one still open would outlive the driver if it were not
// closed here.
StandardUserDriver::~StandardUserDriver() { closeShown(); }

QWidget* StandardUserDriver::shownWindow() const { return shown_.data(); }

// The box deletes itself when it closes, and shown_, a QPointer, then turns null by itself;
// nothing else has to free it.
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
        // Must come before close(), which emits finished: a box closed by the driver would
        // otherwise count as the person's answer and run its reply.
        widget->disconnect();
        widget->close();
    }
}

void StandardUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Zendry"), shownText(UpdateText::checking),
                                QMessageBox::Cancel, nullptr);
    nameButton(box, QMessageBox::Cancel, Chrome::cancel);
    // Closing the box by hand in whatever way counts as cancelling. When the next step replaces
    // the box, closeShown has cut this connection and the check goes on.
    connect(box, &QMessageBox::finished, this, [cancellation = std::move(cancellation)](int) {
        if (cancellation) cancellation();
    });
    show(box);
}

void StandardUserDriver::showUpdateFound(const AppcastItem& item, const UpdateState& state,
                                         std::function<void(UpdateChoice)> reply) {
    // A check the person asked for is shown at once; a scheduled one only if the delegate agrees.
    // The delegate hears the decision before a prompt opens.
    const bool showIt = state.userInitiated || delegate_.shouldShowScheduledUpdate();
    delegate_.willHandleShowingUpdate(showIt, item, state);
    item_ = item;
    state_ = state;
    foundReply_ = std::move(reply);
    // Needed before showUpdateInFocus, which would find the checking box still open, raise it and
    // return without opening the prompt.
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
    // Nothing is waiting: no update was found, or its prompt has been answered and foundReply_
    // emptied.
    if (!item_ || !foundReply_) return;
    auto* box = new QMessageBox(QMessageBox::Information, shownText(UpdateText::softwareUpdate),
                                shownText(UpdateText::newVersionAvailable), QMessageBox::NoButton, nullptr);
    box->setInformativeText(QString::fromStdString(
        catalogue::text(UpdateText::readyToInstallVersion, {item_->displayVersion}, language::current())));
    QPushButton* install = box->addButton(shownText(UpdateText::installUpdate), QMessageBox::AcceptRole);
    box->addButton(shownText(UpdateText::remindMeLater), QMessageBox::RejectRole);
    delegate_.didReceiveUserAttention(*item_);
    connect(box, &QMessageBox::finished, this, [this, box, install](int) {
        const QAbstractButton* clicked = box->clickedButton();
        // Emptied before the call, so the reply runs once and may itself lead back into this
        // driver with a new update. Closing the box without the install button gives dismiss.
        auto reply = std::exchange(foundReply_, nullptr);
        if (!reply) return;
        reply(clicked == install ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    show(box);
}

// The reply lives only in this box's connection, not in a member, so a focus request cannot reopen
// the question once the box is gone. It is called without a test and must not be empty.
void StandardUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) {
    auto* box = new QMessageBox(QMessageBox::Information, shownText(UpdateText::softwareUpdate),
                                shownText(UpdateText::readyToRelaunch), QMessageBox::NoButton, nullptr);
    box->setInformativeText(shownText(UpdateText::willRelaunch));
    QPushButton* install = box->addButton(shownText(UpdateText::installAndRelaunch), QMessageBox::AcceptRole);
    box->addButton(shownText(UpdateText::later), QMessageBox::RejectRole);
    connect(box, &QMessageBox::finished, this, [box, install, reply = std::move(reply)](int) {
        reply(box->clickedButton() == install ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    show(box);
}

// The download and extraction steps have no window here: the box before them is closed and the
// figures are ignored. A subclass that wants to show them overrides these methods.
void StandardUserDriver::showDownloadInitiated(std::function<void()>) { closeShown(); }
void StandardUserDriver::showDownloadDidReceiveExpectedContentLength(uint64_t) {}
void StandardUserDriver::showDownloadDidReceiveData(uint64_t) {}
void StandardUserDriver::showDownloadDidStartExtractingUpdate() {}
void StandardUserDriver::showExtractionReceivedProgress(double) {}
void StandardUserDriver::showInstallingUpdate(bool, std::function<void()>) { closeShown(); }

void StandardUserDriver::showUpdateNotFound(const std::string& text, std::function<void()> acknowledgement) {
    auto* box = new QMessageBox(QMessageBox::Information, shownText(UpdateText::upToDateTitle),
                                QString::fromStdString(text), QMessageBox::Ok, nullptr);
    nameButton(box, QMessageBox::Ok, Chrome::ok);
    connect(box, &QMessageBox::finished, this, [acknowledgement = std::move(acknowledgement)](int) {
        if (acknowledgement) acknowledgement();
    });
    show(box);
}

void StandardUserDriver::showUpdaterError(const std::string& text, std::function<void()> acknowledgement) {
    auto* box = new QMessageBox(QMessageBox::Warning, shownText(UpdateText::updateError),
                                QString::fromStdString(text), QMessageBox::Ok, nullptr);
    nameButton(box, QMessageBox::Ok, Chrome::ok);
    connect(box, &QMessageBox::finished, this, [acknowledgement = std::move(acknowledgement)](int) {
        if (acknowledgement) acknowledgement();
    });
    show(box);
}

void StandardUserDriver::showUpdateRolledBack() {
    auto* box = new QMessageBox(QMessageBox::Information, shownText(UpdateText::rolledBackTitle),
                                shownText(UpdateText::rolledBack), QMessageBox::Ok, nullptr);
    nameButton(box, QMessageBox::Ok, Chrome::ok);
    show(box);
}

// Drops a waiting reply without calling it. The delegate hears last, when neither a window nor a
// found update is left.
void StandardUserDriver::dismissUpdateInstallation() {
    closeShown();
    item_.reset();
    state_.reset();
    foundReply_ = nullptr;
    delegate_.willFinishUpdateSession();
}

}  // namespace zendry
