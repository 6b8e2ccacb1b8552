#pragma once

#include <QObject>

namespace zendry {

// The What's New controller as the window and the delegate see it. The release-notes sheet is not
// built yet: nothing is ever presented and no pill shows.
class WhatsNewController : public QObject {
    Q_OBJECT

public:
    explicit WhatsNewController(QObject* parent = nullptr) : QObject(parent) {}

    bool isPresented() const { return false; }
    bool showsPill() const { return false; }
    void filesArrived() {}
    void settle(bool /*listIsEmpty*/) {}
    void showFromMenu() {}
    void showFromPill() {}
};

}  // namespace zendry
