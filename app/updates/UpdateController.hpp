#pragma once

#include <QObject>

#include <functional>

#include "core/presentation/UpdateActivity.hpp"

namespace zendry {

// The application's update controller as the window and the queue see it. Updates are not built yet:
// it stays idle, never installs, and only keeps the gate that the window installs.
class UpdateController : public QObject {
    Q_OBJECT

public:
    explicit UpdateController(QObject* parent = nullptr) : QObject(parent) {}

    UpdateActivity activity() const { return activity_; }
    // Replaced by the window so that an update begins only while the queue is idle.
    std::function<bool()> canBeginUpdate = [] { return false; };

signals:
    void activityChanged();

private:
    UpdateActivity activity_ = UpdateActivity::idle();
};

}  // namespace zendry
