#pragma once

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace zendry {

class AppDelegate;
class Appearance;
class InstanceServer;
class MainWindow;
class PipSystemState;
class QueueModel;
class UpdateController;
class WhatsNewController;
struct Handover;
struct QueueServices;

// What the command line asks for: files (made absolute against the working folder) and whether it came
// through the file manager's service.
struct Launch {
    std::vector<std::string> paths;
    bool service = false;

    static Launch parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);
    std::vector<std::string> urls() const;
};

// The application: its one queue, the update and What's New controllers, the delegate, the window and
// the single-instance server; signals end it without asking.
class ZendryApp : public QObject {
    Q_OBJECT

public:
    // The program entry: the service without files, a hand-over to the running instance, or the
    // application itself.
    static int main(int argc, char** argv);

    explicit ZendryApp(QueueServices services, QObject* parent = nullptr);
    ~ZendryApp() override;

    QueueModel& model() { return *model_; }
    AppDelegate& delegate() { return *delegate_; }
    MainWindow* window() { return window_; }
    Appearance& appearance() { return *appearance_; }
    void serve(std::unique_ptr<InstanceServer> server);
    void receive(const Handover& handover);
    void showWindow();
    // Ctrl+Q and the session's end come here; true when the application is quitting.
    bool quit();

    // The queue's services with the application's own panels.
    static QueueServices applicationServices();

private:
    void catchSignals();

    std::unique_ptr<UpdateController> updates_;
    std::unique_ptr<WhatsNewController> whatsNew_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<QueueModel> model_;
    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<PipSystemState> mascotSystem_;
    std::unique_ptr<InstanceServer> server_;
    MainWindow* window_ = nullptr;
    QSocketNotifier* signals_ = nullptr;
};

}  // namespace zendry
