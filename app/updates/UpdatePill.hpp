#pragma once

#include <QPushButton>

#include <functional>
#include <optional>

#include "core/presentation/UpdateControl.hpp"

namespace zendry {

class UpdateController;

// The window's quiet update pill: "Update to <version>" while an update waits, then the download and install
// progress as a fill behind the title. Hidden while no update is on offer.
class UpdatePill : public QPushButton {
    Q_OBJECT

public:
    // `busy` answers whether the queue holds work, which keeps the pill from restarting the application.
    UpdatePill(UpdateController& updates, std::function<bool()> busy, QWidget* parent = nullptr);

    // Rebuilds the pill from the controller's activity and progress and the queue's state.
    void refresh();
    const std::optional<UpdateControl::Pill>& shownPill() const { return pill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UpdateController& updates_;
    std::function<bool()> busy_;
    std::optional<UpdateControl::Pill> pill_;
};

}  // namespace zendry
