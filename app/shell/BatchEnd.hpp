#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>

class QTimer;
class QWidget;

namespace zendry {

class QueueModel;

// The count on the application's launcher entry; none hides it.
class LauncherBadge {
public:
    virtual ~LauncherBadge() = default;
    virtual void show(std::optional<int> count) = 0;
    // The desktop's launcher entry signal on the session bus.
    static std::unique_ptr<LauncherBadge> sessionBus();
};

// The batch-end announcement: a label of the notification role that draws nothing, one pixel in the
// window's corner. Screen readers speak a notification as it becomes showing, so each announcement shows
// it afresh; it hides again after a while.
class Announcer : public QLabel {
    Q_OBJECT

public:
    explicit Announcer(QWidget* parent);
    void announce(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QTimer* done_;
};

// What the window does at every change of the list: the launcher count of working jobs, and at the end
// of a batch the spoken announcement and a request for attention while the application is inactive.
class BatchEnd : public QObject {
    Q_OBJECT

public:
    BatchEnd(QueueModel& model, QWidget& window, std::unique_ptr<LauncherBadge> badge);
    void setBadge(std::unique_ptr<LauncherBadge> badge) {
        badge_ = std::move(badge);
        sentBadge_.reset();
    }
    std::function<bool()> isActive;
    std::function<void()> requestAttention;
    QLabel* announcer() const { return announcer_; }

private:
    void update();

    QueueModel& model_;
    QWidget& window_;
    std::unique_ptr<LauncherBadge> badge_;
    // What the badge was last given; none before the first send.
    std::optional<std::optional<int>> sentBadge_;
    Announcer* announcer_;
};

}  // namespace zendry
