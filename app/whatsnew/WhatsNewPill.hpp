#pragma once

#include <QPushButton>

namespace zendry {

class WhatsNewController;

// The window's quiet "What's new in <version>" pill with its star, shown while the controller offers the notes
// there; a click opens them.
class WhatsNewPill : public QPushButton {
    Q_OBJECT

public:
    explicit WhatsNewPill(WhatsNewController& whatsNew, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WhatsNewController& whatsNew_;
};

}  // namespace zendry
