/*
 * Connects the desktop to the queue: files that arrive go to the model once one is attached and
 * wait in pending_ until then. The model is held weakly, so if it is destroyed, arrivals are held
 * again until the next attach. A quit request hands the coordinator three callbacks, to ask the
 * user, to save everything and to shut the queue down, and the coordinator's answer is returned as
 * it comes.
 */
#include "app/shell/AppDelegate.hpp"
#include "app/common/ChromeText.hpp"
#include "app/common/CentredAlert.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "app/shell/queue/QueueModel.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/text/Language.hpp"

namespace zendry {

AppDelegate::AppDelegate(WhatsNewController& whatsNew, QObject* parent) : QObject(parent), whatsNew_(whatsNew) {}

void AppDelegate::open(const std::vector<std::string>& urls) {
    const std::vector<std::string> fresh = arrivals_.fresh(urls, ArrivingFiles::Clock::now());
    if (!fresh.empty()) whatsNew_.filesArrived();
    if (model_)
        model_->add(fresh);
    else
        pending_.insert(pending_.end(), fresh.begin(), fresh.end());
}

void AppDelegate::attach(QueueModel& model) {
    // Set before the waiting files are handed over, so a call to open() during add goes straight
    // to the model.
    model_ = &model;
    if (pending_.empty()) return;
    const std::vector<std::string> waiting = std::move(pending_);
    pending_.clear();
    model.add(waiting);
}

void AppDelegate::showMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A hidden main window does not count, so it falls through to the opener below.
        if (window->objectName().startsWith(QLatin1String("main")) && window->isVisible()) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
    if (openMainWindow_) {
        if (QWidget* window = openMainWindow_()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
}

bool AppDelegate::requestQuit() {
    const QuitProtection protection = model_ ? model_->quitProtection() : QuitProtection{};
    // The callbacks hold this weak pointer because the alert runs its own event loop, in which the
    // model could go away; saving then reports failure and shutdown does nothing.
    QPointer<QueueModel> model = model_;
    return quit_.request(
        protection, [this](const QuitProtection& p) { return confirmQuit(p); },
        [model] {
            if (!model) return false;
            model->saveAll();
            // A success only when nothing unsaved is left (a copy that failed to save stays with its row).
            return model->savableJobs().empty();
        },
        [model] {
            if (model) model->shutdown();
        });
}

QuitChoice AppDelegate::confirmQuit(const QuitProtection& protection) {
    const QuitPrompt prompt = QuitPrompt::make(protection, language::current());
    QWidget* parent = QApplication::activeWindow();
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(prompt.title), QString::fromStdString(prompt.title),
                      QMessageBox::NoButton, parent);
    alert.setObjectName(QStringLiteral("quitAlert"));
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setInformativeText(QString::fromStdString(prompt.detail));
    QPushButton* keepWorking = alert.addButton(buttonTitle(prompt.keepWorkingTitle), QMessageBox::RejectRole);
    QPushButton* quit = alert.addButton(buttonTitle(prompt.quitTitle), QMessageBox::DestructiveRole);
    // Stays null when the prompt has no title for saving, and the box then has two buttons.
    QPushButton* saveAll = nullptr;
    if (prompt.saveAllTitle) saveAll = alert.addButton(buttonTitle(*prompt.saveAllTitle), QMessageBox::AcceptRole);
    // Both Return and Escape mean Keep Working.
    alert.setDefaultButton(keepWorking);
    alert.setEscapeButton(keepWorking);
    presentCentred(alert, parent);
    alert.exec();
    if (alert.clickedButton() == quit) return QuitChoice::quit;
    // The null test matters: clickedButton() may be null too, and two nulls would otherwise
    // compare equal and count as a wish to save and quit.
    if (saveAll != nullptr && alert.clickedButton() == saveAll) return QuitChoice::saveAllAndQuit;
    return QuitChoice::keepWorking;
}

}  // namespace zendry
