#include "app/shell/MainWindow.hpp"

#include <QCloseEvent>
#include <QMenuBar>
#include <QShowEvent>

#include "app/compare/PreviewSheet.hpp"
#include "app/shell/BatchEnd.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/RowCommands.hpp"
#include "app/shell/queue/QueueModel.hpp"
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
    const Language language = language::current();
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* add = file->addAction(QString::fromStdString(catalogue::text(Chrome::addFiles, language)));
    add->setShortcut(QKeySequence::Open);
    connect(add, &QAction::triggered, this, [&model] { model.chooseFiles(); });
    QAction* beforeQuit = file->addSeparator();
    rowFocus_ = new RowFocus(this);
    rowCommands_ = new RowCommands(model, *rowFocus_, *file, beforeQuit, this);
    batchEnd_ = new BatchEnd(model, *this, LauncherBadge::sessionBus());
    QAction* quitAction = file->addAction(QStringLiteral("&Quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, [this] { quit_(); });
    connect(&model, &QueueModel::previewChanged, this, &MainWindow::presentPreview);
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
    sheet_->resize(PreviewSheet::sizeFor(size()));
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_] {
        if (sheet_ != sheet) return;
        sheet_ = nullptr;
        sheet->deleteLater();
        model_.setPreview(std::nullopt);
    });
    sheet_->open();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Only files still compressing hold the window; unsaved copies do not.
    if (model_.quitProtection().pendingJobs >= 1) {
        event->ignore();
        quit_();
        return;
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (sheet_) sheet_->resize(PreviewSheet::sizeFor(size()));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Each time the content appears: the delegate attaches the queue and the gates are installed again.
    if (!event->spontaneous()) emit contentShown();
}

}  // namespace zendry
