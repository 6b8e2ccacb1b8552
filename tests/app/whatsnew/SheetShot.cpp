// A picture of the whole screen with the real window and one of its sheets over it, for looking at the sheets.
// Usage (under an X server): zendry-sheet-shot OUT.png whatsnew|whatsnew-open|pill|feedback|feedback-failed|feedback-sent
#include <QApplication>
#include <QElapsedTimer>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTcpServer>
#include <QThread>

#include <iostream>

#include "app/common/ThisApplication.hpp"
#include "app/feedback/FeedbackSheet.hpp"
#include "app/mascot/PipClock.hpp"
#include "app/mascot/PipPerformance.hpp"
#include "app/shell/ContentView.hpp"
#include "app/shell/MainWindow.hpp"
#include "app/shell/ZendryApp.hpp"
#include "app/shell/queue/QueueModel.hpp"
#include "app/updates/UpdateController.hpp"
#include "app/whatsnew/WhatsNewController.hpp"

using namespace zendry;

namespace {

// Runs the event loop by hand, since main never calls exec(): timers, painting and replies only
// move on while this spins. Each pass handles pending events for up to 50 ms and then sleeps 20 ms
// to spare the processor, so the wait can overrun by a pass.
void wait(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

}  // namespace

// Builds the window, lets the mode open one sheet, waits, grabs the screen and tears down. A mode
// that matches no branch opens nothing, so the picture shows the bare window. Exits with 2 for a
// wrong argument count, 1 if the picture could not be saved, else 0.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zendry-sheet-shot OUT.png whatsnew|whatsnew-open|pill|feedback|feedback-failed|feedback-sent\n";
        return 2;
    }
    const std::string mode = argv[2];
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QueueServices services = ZendryApp::applicationServices();
    services.worker = std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
    services.resourcesFolder = ZENDRY_STAGE_SHARE;
    QueueModel model(services);
    UpdateController updates{UpdateControllerSetup{}};
    // For the release notes, a machine that ran an earlier build: the shipped notes of this build are offered.
    auto preferences = std::make_shared<MemoryPreferenceStore>();
    // Set before the LaunchRecord below is built on this store; the other modes start with it
    // empty.
    if (mode == "whatsnew" || mode == "pill") preferences->setValue(LaunchHistory::updaterLastCheckKey, 1);
    WhatsNewSetup setup{thisApplication().version, thisApplication().build,
                        std::filesystem::path(ZENDRY_STAGE_SHARE) / "WhatsNew.json",
                        std::make_shared<LaunchRecord>(preferences)};
    WhatsNewController whatsNew(setup);
    MainWindow window(model, updates, whatsNew, [] {});
    window.move(40, 40);
    window.show();
    wait(300);
    if (mode == "whatsnew") whatsNew.showFromMenu();
    if (mode == "whatsnew-open") {
        whatsNew.showFromMenu();
        wait(300);
        // The wait above gives the sheet time to appear before its children are searched. The cast
        // is unchecked, so every widget named smallerToggle must be a QAbstractButton.
        for (QWidget* toggle : window.findChildren<QWidget*>("smallerToggle")) static_cast<QAbstractButton*>(toggle)->click();
    }
    if (mode == "pill") whatsNew.filesArrived();
    if (mode == "feedback") model.setShowsFeedback(true);
    // Declared outside the branch so that the sheet is still open when the screen is grabbed; it
    // stays null in the other modes.
    std::unique_ptr<FeedbackSheet> failed;
    if (mode == "feedback-failed" || mode == "feedback-sent") {
        // Failed: a closed loopback port. Sent: a receiver the caller started, named by ZENDRY_SHOT_RECEIVER
        // ("CA-FILE PORT").
        QTcpServer closed;
        // With no port given, the system picks a free one. The number has to be read before
        // close(), which frees the port so that nothing listens there when the sheet sends.
        closed.listen(QHostAddress::LocalHost);
        FeedbackSending sending{FeedbackDraft::endpoint(), {}, std::chrono::seconds(3)};
        sending.https.connectTo = {"zendry.app:443:127.0.0.1:" + std::to_string(closed.serverPort())};
        closed.close();
        const QStringList receiver = qEnvironmentVariable("ZENDRY_SHOT_RECEIVER").split(' ');
        if (mode == "feedback-sent" && receiver.size() == 2) {
            sending.https.caFile = receiver[0].toStdString();
            sending.https.connectTo = {"zendry.app:443:127.0.0.1:" + receiver[1].toStdString()};
        }
        failed = std::make_unique<FeedbackSheet>(window.content()->diagnostics(), [] {},
                                                 window.content()->mascotPerformance().permission().system,
                                                 SteadyPipClock::shared(), sending, &window);
        failed->open();
        failed->messageEditor()->setPlainText("The <b>preview</b> stays blank for a PDF with one page.");
        failed->emailField()->setText("me@example.com");
        failed->send();
    }
    wait(2500);
    // Window 0 means the whole screen, so sheets that are windows of their own are in the picture
    // too.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool saved = screen.save(QString::fromLocal8Bit(argv[1]), "PNG");
    // The sheet goes first, while the window it is parented to and the model still exist.
    failed.reset();
    model.shutdown();
    return saved ? 0 : 1;
}
