#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "core/presentation/ArrivingFiles.hpp"
#include "core/presentation/QuitCoordinator.hpp"

class QWidget;

namespace zendry {

class QueueModel;
class WhatsNewController;

// The application's answers to the desktop: files handed over (held until the queue is attached,
// repeats within 2 s dropped), bringing the window back, and every quit request.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(WhatsNewController& whatsNew, QObject* parent = nullptr);

    // File URLs delivered by the desktop, a second launch or the service.
    void open(const std::vector<std::string>& urls);
    void attach(QueueModel& model);
    // Raises the window, or makes it anew through the opener the window registered.
    void showMainWindow();
    void setWindowOpener(std::function<QWidget*()> opener) { openMainWindow_ = std::move(opener); }
    // True when the application may terminate now (the queue has then been shut down).
    bool requestQuit();
    // The quit alert; Keep Working is its default and its escape button.
    QuitChoice confirmQuit(const QuitProtection& protection);

    const std::vector<std::string>& pending() const { return pending_; }

private:
    QPointer<QueueModel> model_;
    WhatsNewController& whatsNew_;
    QuitCoordinator quit_;
    std::vector<std::string> pending_;
    ArrivingFiles arrivals_;
    std::function<QWidget*()> openMainWindow_;
};

}  // namespace zendry
