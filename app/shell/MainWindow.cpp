#include "app/shell/MainWindow.hpp"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QMenuBar>
#include <QShowEvent>

#include "app/common/ChromeText.hpp"
#include "app/feedback/FeedbackSheet.hpp"
#include "app/mascot/PipPerformance.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/shell/AboutPanel.hpp"
#include "app/shell/BatchEnd.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/RowCommands.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "app/whatsnew/WhatsNewSheet.hpp"
#include "core/presentation/ProductAddresses.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

MainWindow::MainWindow(QueueModel& model, UpdateController& updates, WhatsNewController& whatsNew,
                       std::function<void()> quit, QWidget* parent, PipSystemState* mascotSystem)
    : QMainWindow(parent),
      model_(model),
      quit_(std::move(quit)),
      content_(new ContentView(model, updates, whatsNew, this, mascotSystem)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Zendry"));
    setCentralWidget(content_);
    resize(960, 720);
    buildMenus(updates, whatsNew);
    batchEnd_ = new BatchEnd(model, *this, LauncherBadge::sessionBus());
    connect(&model, &QueueModel::previewChanged, this, &MainWindow::presentPreview);
    // The release notes and the feedback sheet lie over the window while their models want them.
    const PipSystemState& birds = content_->mascotPerformance().permission().system;
    presentWhatsNew(*this, whatsNew, birds);
    presentFeedback(*this, model, [this] { return content_->diagnostics(); }, birds);
}

namespace {

// One menu item: where it goes, its title, its shortcut and what it does.
struct MenuCommand {
    Chrome menu;
    Chrome title;
    QKeySequence shortcut;
    std::function<void()> run;
    bool separatorBefore = false;
};

}  // namespace

void MainWindow::buildMenus(UpdateController& updates, WhatsNewController& whatsNew) {
    // In menu order. Update commands go in the Help menu, before About.
    const std::vector<MenuCommand> commands = {
        {Chrome::menuFile, Chrome::addFiles, QKeySequence::Open, [this] { model_.chooseFiles(); }},
        // The focused row's commands come between Add Files and Quit.
        {Chrome::menuFile, Chrome::quit, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { quit_(); }},
        {Chrome::menuWindow, Chrome::zendryWindow, QKeySequence(Qt::CTRL | Qt::Key_0), [this] { bringForward(); }},
        {Chrome::menuHelp, Chrome::menuWhatsNew, {}, [this, &whatsNew] {
             bringForward();
             whatsNew.showFromMenu();
         }},
        // The feedback sheet shows with the window; the window is not brought forward for it.
        {Chrome::menuHelp, Chrome::sendFeedbackMenu, {}, [this] { model_.setShowsFeedback(true); }},
        {Chrome::menuHelp, Chrome::website, {}, [] {
             QDesktopServices::openUrl(QUrl(QString::fromUtf8(productaddresses::webOrigin.data(),
                                                              qsizetype(productaddresses::webOrigin.size()))));
         }},
        {Chrome::menuHelp, Chrome::aboutZendry, {}, [this] {
             auto* about = new AboutPanel(this);
             about->setAttribute(Qt::WA_DeleteOnClose);
             about->open();
         }, true},
    };
    std::map<Chrome, QMenu*> menus;
    for (const MenuCommand& command : commands) {
        QMenu*& menu = menus[command.menu];
        if (menu == nullptr) menu = menuBar()->addMenu(chromeText(command.menu));
        if (command.separatorBefore) menu->addSeparator();
        if (command.title == Chrome::quit) {
            QAction* beforeQuit = menu->addSeparator();
            rowFocus_ = new RowFocus(this);
            rowCommands_ = new RowCommands(model_, *rowFocus_, *menu, beforeQuit, this);
        }
        QAction* action = menu->addAction(chromeText(command.title));
        if (!command.shortcut.isEmpty()) action->setShortcut(command.shortcut);
        connect(action, &QAction::triggered, this, command.run);
        if (command.title == Chrome::addFiles) addFiles_ = action;
        if (command.title == Chrome::quit) action->setMenuRole(QAction::QuitRole);
        if (command.title == Chrome::aboutZendry) action->setMenuRole(QAction::AboutRole);
    }
    // The update commands: a check the standard windows present, and the schedule's toggle, in Help
    // before About.
    QMenu* help = menus[Chrome::menuHelp];
    QAction* about = menuAction(chromeText(Chrome::aboutZendry));
    QAction* check = new QAction(chromeText(Chrome::checkForUpdates), help);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    check->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &UpdateController::canCheckForUpdatesChanged, check,
            [check, &updates] { check->setEnabled(updates.canCheckForUpdates()); });
    connect(check, &QAction::triggered, this, [&updates] { updates.checkForUpdates(); });
    QAction* automatic = new QAction(chromeText(Chrome::automaticUpdateChecks), help);
    automatic->setObjectName(QStringLiteral("automaticUpdateChecks"));
    automatic->setCheckable(true);
    automatic->setChecked(updates.automaticChecks());
    connect(automatic, &QAction::toggled, this, [&updates](bool on) { updates.setAutomaticChecks(on); });
    connect(&updates, &UpdateController::automaticChecksChanged, automatic,
            [automatic, &updates] { automatic->setChecked(updates.automaticChecks()); });
    help->insertActions(about, {check, automatic});
    connect(&updates, &UpdateController::activityChanged, this, [this, &updates] { applyActivity(updates.activity()); });
    applyActivity(updates.activity());
}

QAction* MainWindow::menuAction(const QString& title) const {
    for (QAction* menu : menuBar()->actions())
        if (menu->menu())
            for (QAction* action : menu->menu()->actions())
                if (action->text() == title) return action;
    return nullptr;
}

void MainWindow::applyActivity(const UpdateActivity& activity) {
    if (addFiles_) addFiles_->setEnabled(activity.acceptsFiles());
}

void MainWindow::bringForward() {
    show();
    raise();
    activateWindow();
}

void MainWindow::presentPreview() {
    const std::optional<Uuid>& job = model_.preview();
    if (sheet_ && (!job || sheet_->jobID() != *job)) {
        PreviewSheet* old = sheet_;
        sheet_ = nullptr;
        old->close();
        old->deleteLater();
    }
    if (!job || sheet_) return;
    sheet_ = new PreviewSheet(*job, model_, this);
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_] {
        if (sheet_ != sheet) return;
        sheet_ = nullptr;
        sheet->deleteLater();
        model_.setPreview(std::nullopt);
    });
    sheet_->open();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the only window quits, as on the rest of this desktop: the quit request decides (asking
    // first when files are compressing or copies are unsaved), and the window stays while it says no.
    event->ignore();
    quit_();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Each time the content appears: the delegate attaches the queue and the gates are installed again.
    if (!event->spontaneous()) emit contentShown();
}

}  // namespace zendry
