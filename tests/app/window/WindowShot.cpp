// Shows the real window with the real worker, adds the given files, waits (at most two minutes) until
// the list settles and saves a picture of the window. Used by scripts/screenshot.
// Usage: zendry-window-shot OUT.png [FILE...]
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <QUrl>

#include <iostream>

#include "app/shell/AppDelegate.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/shell/queue/QueueModel.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zendry-window-shot OUT.png [FILE...]\n";
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zendry::QueueServices services = zendry::ZendryApp::applicationServices();
    services.worker = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    zendry::ZendryApp app(services);
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) paths.push_back(std::filesystem::absolute(argv[i]).string());
    app.delegate().open(zendry::Launch{paths, false}.urls());
    app.window()->show();
    QElapsedTimer clock;
    clock.start();
    auto settled = [&] {
        for (const zendry::Job& job : app.model().jobs())
            if (job.state == zendry::JobState::queued || job.state == zendry::JobState::running) return false;
        return app.model().runningCount() == 0;
    };
    while (clock.elapsed() < 1500 || (!settled() && clock.elapsed() < 120000)) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    QApplication::processEvents();
    const bool saved = app.window()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    app.model().shutdown();
    return saved ? 0 : 1;
}
