#include "app/shell/MainWindow.hpp"

#include <QMenuBar>
#include <QShowEvent>

#include "app/shell/ContentView.hpp"
#include "app/shell/RowCommands.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

MainWindow::MainWindow(QueueModel& model, UpdateController& updates, WhatsNewController& whatsNew,
                       std::function<void()> quit, QWidget* parent, PipSystemState* mascotSystem)
    : QMainWindow(parent), content_(new ContentView(model, updates, whatsNew, this, mascotSystem)) {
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
    QAction* quitAction = file->addAction(QStringLiteral("&Quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] { quit(); });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Each time the content appears: the delegate attaches the queue and the gates are installed again.
    if (!event->spontaneous()) emit contentShown();
}

}  // namespace zendry
