// Shows the real window with the real worker, adds the given files, waits (at most two minutes) until
// the list settles and saves a picture of the window, or with --preview N of the preview sheet of the
// list's job N once it has loaded. --dark shows it all as the desktop's dark preference does.
// Used by scripts/screenshot.
// Usage: zendry-window-shot [--dark] [--preview N] OUT.png [FILE...]
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <QUrl>

#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "app/common/Appearance.hpp"
#include "app/preview/PreviewSheet.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/shell/queue/QueueModel.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    bool dark = false;
    std::optional<size_t> preview;
    int next = 1;
    for (; next < argc; ++next) {
        const std::string option = argv[next];
        if (option == "--dark") {
            dark = true;
        } else if (option == "--preview" && next + 1 < argc) {
            preview = std::stoul(argv[++next]);
        } else {
            break;
        }
    }
    if (next >= argc) {
        std::cerr << "usage: zendry-window-shot [--dark] [--preview N] OUT.png [FILE...]\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[next++]);
    zendry::QueueServices services = zendry::ZendryApp::applicationServices();
    services.worker = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    zendry::ZendryApp app(services);
    if (dark) app.appearance().setColorScheme(1);
    std::vector<std::string> paths;
    for (int i = next; i < argc; ++i) paths.push_back(std::filesystem::absolute(argv[i]).string());
    app.delegate().open(zendry::Launch{paths, false}.urls());
    app.window()->show();
    QElapsedTimer clock;
    clock.start();
    auto wait = [&](const std::function<bool()>& done, qint64 least) {
        const qint64 start = clock.elapsed();
        while (clock.elapsed() - start < least || (!done() && clock.elapsed() - start < 120000)) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    };
    wait(
        [&] {
            for (const zendry::Job& job : app.model().jobs())
                if (job.state == zendry::JobState::queued || job.state == zendry::JobState::running) return false;
            return app.model().runningCount() == 0;
        },
        1500);
    QWidget* shown = app.window();
    if (preview && *preview < app.model().jobs().size()) {
        app.model().setPreview(app.model().jobs()[*preview].id);
        zendry::PreviewSheet* sheet = app.window()->previewSheet();
        if (sheet) {
            // Loaded, and a moment more for a video's first frame.
            wait([&] { return !sheet->loading() && sheet->loadsStarted() > 0; }, 2500);
            shown = sheet;
        }
    }
    QApplication::processEvents();
    const bool saved = shown->grab().save(out, "PNG");
    app.model().shutdown();
    return saved ? 0 : 1;
}
