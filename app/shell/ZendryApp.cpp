/*
 * Runs the program from its arguments to the event loop. main() first settles what needs no
 * window: the version, the finishing step of an update, an empty service call and the hand-over to
 * an instance already running. After that it makes the QApplication, the ZendryApp with its model,
 * controllers and window, and the server for later launches. Files given at launch and files
 * handed over later reach the same delegate as encoded file URLs. Quitting from the window or the
 * updater asks through the delegate, whereas a stop signal shuts the model down at once.
 */
#include "app/shell/ZendryApp.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <tuple>
#include <thread>

#include "app/common/Appearance.hpp"
#include "app/common/ThisApplication.hpp"
#include "app/mascot/PipSystemState.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/AppIcon.hpp"
#include "app/shell/FolderQuestion.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/SingleInstance.hpp"
#include "app/shell/queue/DesktopSession.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/updates/UpdateRelaunch.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/presentation/FinderService.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"

namespace zendry {

namespace fs = std::filesystem;

namespace {

int signalPipe[2] = {-1, -1};

// Little is allowed inside a signal handler, so it just writes one byte and leaves the real work
// to the notifier in catchSignals().
void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string urlOf(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

QStringList namePatterns(const std::vector<std::string>& extensions) {
    QStringList patterns;
    // Patterns may be matched with regard to case, so each extension goes in twice: "png" gives
    // *.png and *.PNG.
    for (const std::string& extension : extensions) {
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        patterns << QStringLiteral("*.") + QString::fromStdString(extension).toUpper();
    }
    return patterns;
}

// Only the desktop platforms need a session to reach; any other named platform (offscreen, vnc) runs without.
bool needsDesktopSession(const std::string& platforms) {
    if (platforms.empty()) return true;
    // The names are separated by semicolons, and one that is not a desktop platform is enough to
    // do without a session: "wayland;xcb" needs one, "xcb;offscreen" does not. Prefixes are
    // compared, so "wayland-egl" counts as a desktop name.
    std::istringstream names(platforms);
    for (std::string name; std::getline(names, name, ';');)
        if (!name.empty() && !name.starts_with("xcb") && !name.starts_with("wayland")) return false;
    return true;
}

// Qt ends the process with an abort when no platform answers; during start-up its messages are held back,
// and a fatal one becomes the one sentence below with a plain exit status.
std::vector<std::tuple<QtMsgType, std::string, std::string, int, QString>>* heldMessages = nullptr;

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << "Zendry cannot open its window: the desktop session named by DISPLAY or WAYLAND_DISPLAY "
                     "does not answer."
                  << std::endl;
        ::_exit(1);
    }
    heldMessages->emplace_back(type, context.file ? context.file : "", context.category ? context.category : "",
                               context.line, message);
}

}  // namespace

// Works on the text of the paths alone, without looking at the disk. A first "--" ends the
// options, so a later "--service" is a file name; empty arguments are dropped. From /data/in,
// "./a.png" becomes /data/in/a.png and "../b.png" becomes /data/in/../b.png.
Launch Launch::parse(const std::vector<std::string>& arguments, const fs::path& workingFolder) {
    Launch launch;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--service") {
            launch.service = true;
        } else if (!argument.empty()) {
            const fs::path path(argument);
            // "./a.png" and "a.png" name one file and must make one job: the "." steps go. ".." steps stay,
            // since a link before them decides where they lead.
            fs::path absolute;
            for (const fs::path& step : path.is_absolute() ? path : workingFolder / path)
                if (step != ".") absolute /= step;
            launch.paths.push_back(absolute.string());
        }
    }
    return launch;
}

std::vector<std::string> Launch::urls() const {
    std::vector<std::string> urls;
    for (const std::string& path : paths) urls.push_back(urlOf(path));
    return urls;
}

QueueServices ZendryApp::applicationServices() {
    QueueServices services = QueueServices::standard();
    // The choosers look up the active window when they run, so the question belongs to the window
    // in use at that moment.
    services.chooseFiles = [](const FileChoice& choice) -> std::optional<std::vector<std::string>> {
        QFileDialog panel(QApplication::activeWindow(), QString::fromStdString(choice.message));
        panel.setFileMode(QFileDialog::ExistingFiles);
        panel.setNameFilter(QString::fromStdString(choice.message) + QStringLiteral(" (") +
                            namePatterns(choice.extensions).join(' ') + QStringLiteral(")"));
        panel.setLabelText(QFileDialog::Accept, QString::fromStdString(choice.prompt));
        if (panel.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<std::string> urls;
        for (const QUrl& url : panel.selectedUrls()) urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        return urls;
    };
    services.chooseFolder = [](const FolderChoice& choice) {
        return FolderQuestion::ask(choice, QApplication::activeWindow());
    };
    // Without a file manager that selects files, its folder opens in whatever the desktop opens folders with.
    services.reveal = [](const fs::path& file) {
        desktopsession::reveal(file, [](const fs::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        });
    };
    return services;
}

ZendryApp::ZendryApp(QueueServices services, QObject* parent)
    : QObject(parent),
      updates_(std::make_unique<UpdateController>()),
      whatsNew_(std::make_unique<WhatsNewController>()),
      delegate_(std::make_unique<AppDelegate>(*whatsNew_)),
      model_(std::make_unique<QueueModel>(std::move(services))),
      appearance_(std::make_unique<Appearance>()),
      mascotSystem_(PipSystemState::fromDesktop()) {
    // Before the first window: every window, sheet and dialog takes the application's icon.
    QApplication::setWindowIcon(appicon::icon());
    window_ = new MainWindow(*model_, *updates_, *whatsNew_, [this] { quit(); }, nullptr, mascotSystem_.get());
    updates_->updater().quit = [this] { quit(); };
    connect(window_, &MainWindow::contentShown, this, [this] {
        // The helper of an update waits for this mark before it lets the old build go.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        updaterelaunch::markStarted(runtime && *runtime ? std::optional<fs::path>(runtime) : std::nullopt,
                                    thisApplication().build);
        updates_->tellRollbackOnce();
        delegate_->attach(*model_);
        // The guarded pointers turn null when their object is deleted, so neither callback can
        // reach a dead one. Together they keep updates and work apart: an update may begin while
        // the queue is idle, and files may be added while the update's activity accepts them.
        // Without a model no update begins; without a controller files are accepted.
        QPointer<QueueModel> model = model_.get();
        updates_->canBeginUpdate = [model] { return model && model->isIdle(); };
        QPointer<UpdateController> updates = updates_.get();
        model_->mayAddFiles = [updates] { return !updates || updates->activity().acceptsFiles(); };
    });
    delegate_->setWindowOpener([this] { return static_cast<QWidget*>(window_); });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // Ask only when the session lets us; Keep Working cancels the end of the session.
        if (!manager.allowsInteraction()) return;
        const bool approved = delegate_->requestQuit();
        // Gives up this application's turn to talk to the user, so that others in the session can
        // have theirs.
        manager.release();
        if (!approved) manager.cancel();
    });
    // A stop signal calls shutdown() itself and then leaves the event loop, which leads here as
    // well, so shutdown() has to bear a second call.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { model_->shutdown(); });
    catchSignals();
}

// The window goes first, before the members it was given references to are destroyed.
ZendryApp::~ZendryApp() { delete window_; }

void ZendryApp::catchSignals() {
    // A pair made earlier in this process is used again. If none can be made, the signals keep the
    // handling they had.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // The write end does not block, so a full buffer cannot hang the handler.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
    signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // The byte is taken out so that the notifier does not fire again for it; which signal it
        // was makes no difference.
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        // Told to stop from outside: no question, the workers stopped and the scratch root removed.
        model_->shutdown();
        QCoreApplication::exit(0);
    });
}

void ZendryApp::serve(std::unique_ptr<InstanceServer> server) {
    server_ = std::move(server);
    if (server_) connect(server_.get(), &InstanceServer::received, this, &ZendryApp::receive);
}

// The token goes into the environment before the window is shown, so that it is there when the
// window is raised. Both names are set, one for Wayland and one for X11 start-up notification.
// Paths bring the window forward even when `show` is false.
void ZendryApp::receive(const Handover& handover) {
    if (!handover.activationToken.empty()) {
        // The launcher's token lets the desktop raise this window for it.
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(handover.activationToken));
        qputenv("DESKTOP_STARTUP_ID", QByteArray::fromStdString(handover.activationToken));
    }
    if (handover.show || !handover.paths.empty()) showWindow();
    if (!handover.paths.empty()) {
        std::vector<std::string> urls;
        for (const std::string& path : handover.paths) urls.push_back(urlOf(path));
        delegate_->open(urls);
    }
}

void ZendryApp::showWindow() { delegate_->showMainWindow(); }

bool ZendryApp::quit() {
    if (!delegate_->requestQuit()) return false;
    QCoreApplication::quit();
    return true;
}

int ZendryApp::main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "Zendry " << thisApplication().version << " (" << thisApplication().build << ")" << std::endl;
        return 0;
    }
    // The old build, started again to hand over to the new one once it has quit.
    if (!arguments.empty() && arguments[0] == updaterelaunch::kFinishArgument)
        return updaterelaunch::finishFromArguments(arguments);
    std::error_code ec;
    // The error-code form does not throw when the working folder is gone; absolute arguments can
    // still be used then.
    const fs::path working = fs::current_path(ec);
    const Launch launch = Launch::parse(arguments, working);
    if (launch.service &&
        finderservice::decide(launch.urls()).kind == finderservice::Decision::Kind::nothingSelected) {
        std::cerr << catalogue::text(Chrome::serviceNoFiles, language::current()) << std::endl;
        return 1;
    }

    Handover handover;
    handover.paths = launch.paths;
    // A launch without files just asks for the window, and a service call asks for it along with
    // its files. With files alone this stays false, and receive() shows the window because of the
    // paths.
    handover.show = launch.paths.empty() || launch.service;
    handover.activationToken = environmentValue("XDG_ACTIVATION_TOKEN");
    if (handover.activationToken.empty()) handover.activationToken = environmentValue("DESKTOP_STARTUP_ID");

    const auto folder = singleinstance::folder(std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(environmentValue("XDG_RUNTIME_DIR")) : std::nullopt);
    std::unique_ptr<QLockFile> lock;
    // Without a usable private folder there is neither lock nor socket, and this launch runs on
    // its own.
    if (folder) {
        // The first of two starts serves; the other hands its files over and ends. The one that serves
        // may still be starting, so the hand-over is tried for a few seconds.
        for (int attempt = 0; attempt < 30 && !lock; ++attempt) {
            // The lock is tried again in each round, so this launch takes over if the holder ends
            // meanwhile. The pauses add up to 30 × 100 ms = 3 seconds; a send() that connects but
            // gets no answer adds its own wait of up to 3 seconds.
            lock = InstanceServer::lock(*folder);
            if (lock) break;
            if (singleinstance::send(singleinstance::socketPath(*folder), handover)) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!lock) {
            std::cerr << "Zendry is already running but did not answer." << std::endl;
            return 1;
        }
    }

    // Checked after the hand-over, so a launch without a display can still pass its files to a
    // running instance.
    if (needsDesktopSession(environmentValue("QT_QPA_PLATFORM")) && environmentValue("DISPLAY").empty() &&
        environmentValue("WAYLAND_DISPLAY").empty()) {
        std::cerr << "Zendry needs a desktop session to open its window, and there is none here (neither DISPLAY "
                     "nor WAYLAND_DISPLAY is set)."
                  << std::endl;
        return 1;
    }
    std::vector<std::tuple<QtMsgType, std::string, std::string, int, QString>> held;
    // The handler is a plain function without state of its own, so it reaches the list through
    // this global. The pointer is cleared after the previous handler is back, because a message in
    // between would have no list to go to.
    heldMessages = &held;
    const QtMessageHandler previous = qInstallMessageHandler(holdStartupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    heldMessages = nullptr;
    // Started after all: what Qt said on the way goes where it would have gone.
    for (const auto& [type, file, category, line, message] : held) {
        const QMessageLogContext context(file.c_str(), line, nullptr, category.c_str());
        qt_message_output(type, context, message);
    }
    QApplication::setApplicationName(QStringLiteral("Zendry"));
    QApplication::setDesktopFileName(QStringLiteral("zendry"));
    // Closing the window does not end the program; quit() does, once the delegate approves.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared after the QApplication, so that it and its window are destroyed first.
    ZendryApp app(applicationServices());
    // The lock moves into the server and stays held as long as that lives. Connections are taken
    // up in the event loop, so no hand-over is missed between listen() and the connect in serve().
    if (folder) app.serve(InstanceServer::listen(*folder, std::move(lock), ::geteuid()));
    if (!launch.paths.empty()) app.delegate().open(launch.urls());
    app.window()->show();
    return QApplication::exec();
}

}  // namespace zendry
