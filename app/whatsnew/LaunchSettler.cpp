/*
 * Turns the show and hide events of a widget into a delayed call of the controller: a show starts
 * a one-shot timer, and its timeout, or a hide or the destructor during the wait, settles.
 */
#include "app/whatsnew/LaunchSettler.hpp"

#include <QEvent>
#include <QWidget>

#include "app/whatsnew/WhatsNewController.hpp"

namespace zendry {

// The content owns this object, and the destructor may still settle, so the controller and
// whatever listIsEmpty reads must outlive the content.
LaunchSettler::LaunchSettler(WhatsNewController& whatsNew, QWidget& content, std::function<bool()> listIsEmpty)
    : QObject(&content), whatsNew_(whatsNew), listIsEmpty_(std::move(listIsEmpty)) {
    wait_.setSingleShot(true);
    wait_.setTimerType(Qt::PreciseTimer);
    wait_.setInterval(delayMilliseconds);
    connect(&wait_, &QTimer::timeout, this, &LaunchSettler::settle);
    content.installEventFilter(this);
}

LaunchSettler::~LaunchSettler() {
    if (wait_.isActive()) settle();
}

bool LaunchSettler::eventFilter(QObject*, QEvent* event) {
    // Another show starts the full wait again; the controller ignores every settle after its
    // first.
    if (event->type() == QEvent::Show) wait_.start();
    if (event->type() == QEvent::Hide && wait_.isActive()) settle();
    return false;
}

void LaunchSettler::settle() {
    wait_.stop();
    whatsNew_.settle(listIsEmpty_());
}

}  // namespace zendry
