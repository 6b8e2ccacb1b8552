// The real window with the real worker, for the screen-reader test: it does what its standard input
// says, one command a line, and says "ok" on its standard output after each.
//   add          write a photo and a short video into a folder of its own and add both
//   preview N    open the preview of the list's job N
//   close        close the preview
//   quit
#include <QApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>
#include <string>

#include "app/shell/AppDelegate.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/video/VideoFixtures.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zendry::QueueServices services = zendry::ZendryApp::applicationServices();
    services.worker = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    zendry::ZendryApp app(services);
    QTemporaryDir files;
    app.window()->show();

    auto run = [&](const std::string& line) {
        if (line == "add") {
            const std::filesystem::path folder = files.path().toStdString();
            QImage photo(640, 480, QImage::Format_RGB32);
            for (int y = 0; y < photo.height(); ++y)
                for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, (x * y) & 255));
            photo.save(QString::fromStdString((folder / "photo.png").string()), "PNG");
            // Grainy and nearly lossless: a file with something to save, so that its copy is worth a preview.
            zendry::videotest::writeClip(folder / "clip.mp4", {.width = 640, .height = 360, .frames = 60, .audio = true,
                                                               .bt709 = true, .crf = 8, .grain = 24});
            app.delegate().open(zendry::Launch{{(folder / "photo.png").string(), (folder / "clip.mp4").string()}, false}.urls());
        } else if (line.rfind("preview ", 0) == 0) {
            const size_t index = std::stoul(line.substr(8));
            if (index < app.model().jobs().size()) app.model().setPreview(app.model().jobs()[index].id);
        } else if (line == "close") {
            app.model().setPreview(std::nullopt);
        } else if (line == "quit") {
            app.model().shutdown();
            QCoreApplication::quit();
            return;
        }
        std::cout << "ok" << std::endl;
    };
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            app.model().shutdown();
            QCoreApplication::quit();
            return;
        }
        run(line);
    });
    QTimer::singleShot(0, [] { std::cout << "ready" << std::endl; });
    return QApplication::exec();
}
