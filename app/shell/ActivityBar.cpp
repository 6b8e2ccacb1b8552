#include "app/shell/ActivityBar.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace zendry {

namespace {
// One trip there and back in 1.2 s, drawn 15 times a second: smooth enough for a thin bar, and cheap.
constexpr int stepMilliseconds = 66;
constexpr int stepsPerTrip = 18;
constexpr double pieceShare = 0.3;
}  // namespace

ActivityBar::ActivityBar(QWidget* parent) : QProgressBar(parent), timer_(new QTimer(this)) {
    setTextVisible(false);
    timer_->setInterval(stepMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % stepsPerTrip;
        update();
    });
    // The range says whether it is busy; the timer runs only while a busy bar shows.
    connect(this, &QProgressBar::valueChanged, this, &ActivityBar::follow);
}

double ActivityBar::busyPosition() const {
    if (!isBusy()) return 0;
    return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * step_ / stepsPerTrip);
}

void ActivityBar::follow() {
    const bool animate = isBusy() && isVisible();
    if (animate && !timer_->isActive()) timer_->start();
    if (!animate && timer_->isActive()) timer_->stop();
}

void ActivityBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    follow();
}

void ActivityBar::hideEvent(QHideEvent* event) {
    QProgressBar::hideEvent(event);
    follow();
}

void ActivityBar::changeEvent(QEvent* event) {
    QProgressBar::changeEvent(event);
    follow();
}

void ActivityBar::paintEvent(QPaintEvent*) {
    // setRange does not always change the value, so the range is looked at here too.
    follow();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double height = std::min(6.0, static_cast<double>(this->height()));
    const QRectF groove(0.5, (this->height() - height) / 2 + 0.5, width() - 1.0, height - 1.0);
    const double radius = groove.height() / 2;
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.12f);
    QPainterPath groovePath;
    groovePath.addRoundedRect(groove, radius, radius);
    painter.fillPath(groovePath, track);
    QRectF piece = groove;
    if (isBusy()) {
        piece.setWidth(groove.width() * pieceShare);
        piece.moveLeft(groove.left() + (groove.width() - piece.width()) * busyPosition());
    } else {
        const double span = std::max(1, maximum() - minimum());
        const double fraction = std::clamp((value() - minimum()) / span, 0.0, 1.0);
        if (fraction <= 0) return;
        piece.setWidth(std::max(groove.height(), groove.width() * fraction));
    }
    QPainterPath piecePath;
    piecePath.addRoundedRect(piece, radius, radius);
    painter.fillPath(piecePath, palette().color(QPalette::Highlight));
}

}  // namespace zendry
