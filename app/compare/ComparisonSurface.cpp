/*
 * Turns mouse, wheel and key events into calls on the handler's callbacks, any of which may be
 * unset. Mouse positions are passed in the widget's own coordinates. The bottom-right corner is
 * left out both by hits() and by the widget's mask, and the two must describe the same area. Keys
 * need no focus here: a filter on the application sees them first, and takenAtOverride_ links the
 * two events Qt sends for one key press.
 */
#include "app/compare/ComparisonSurface.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QWheelEvent>

namespace zendry {

ComparisonSurface::ComparisonSurface(Handler handler, QWidget* parent) : QWidget(parent), handler_(std::move(handler)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves arrive only while a button is held and the cursor would not follow
    // the pointer.
    setMouseTracking(true);
    // The key filter watches the whole application and acts only for this surface's window.
    qApp->installEventFilter(this);
}

ComparisonSurface::~ComparisonSurface() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

bool ComparisonSurface::hits(QPoint p) const {
    if (!rect().contains(p)) return false;
    return !(p.x() > width() - cornerWidth && p.y() > height() - cornerHeight);
}

void ComparisonSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The hole holds the points with x > width − 76 and y > height − 42, both strictly.
    const QRect corner(width() - cornerWidth + 1, height() - cornerHeight + 1, cornerWidth - 1, cornerHeight - 1);
    // At a width of 300 the cut-out covers x from 225 to 299, the same columns hits() refuses. It
    // depends on the size, so each resize sets it anew.
    setMask(QRegion(rect()) - QRegion(corner));
}

void ComparisonSurface::showCursor(QPointF p) {
    if (!handler_.cursor || !window()->isActiveWindow()) return;
    setCursor(handler_.cursor(p));
}

void ComparisonSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (handler_.press) handler_.press(event->position(), 1);
    showCursor(event->position());
}

void ComparisonSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // Qt delivers the first click of a double click as an ordinary press, so the handler gets a
    // count of 1 and then of 2.
    if (handler_.press) handler_.press(event->position(), 2);
    showCursor(event->position());
}

void ComparisonSurface::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own; buttons() tells which are held.
    if ((event->buttons() & Qt::LeftButton) && handler_.move) handler_.move(event->position());
    showCursor(event->position());
}

void ComparisonSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    if (handler_.release) handler_.release();
    showCursor(event->position());
}

void ComparisonSurface::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (window()->isActiveWindow()) setCursor(Qt::ArrowCursor);
}

void ComparisonSurface::wheelEvent(QWheelEvent* event) {
    QSizeF delta;
    if (!event->pixelDelta().isNull()) {
        delta = QSizeF(event->pixelDelta().x(), event->pixelDelta().y());
    } else {
        // A wheel notch is 120 units of angle, so one notch scrolls by lineScroll and a finer step
        // of 60 by half of it.
        delta = QSizeF(event->angleDelta().x() / 120.0 * lineScroll, event->angleDelta().y() / 120.0 * lineScroll);
    }
    if (handler_.scroll && handler_.scroll(delta)) {
        event->accept();
    } else {
        event->ignore();  // goes on to the parent, which may scroll instead
    }
}

std::optional<ComparisonSurface::Key> ComparisonSurface::keyFor(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Space: return Key::space;
        case Qt::Key_Escape: return Key::escape;
        case Qt::Key_Left: return Key::left;
        case Qt::Key_Right: return Key::right;
        case Qt::Key_Down: return Key::down;
        case Qt::Key_Up: return Key::up;
        default: return std::nullopt;
    }
}

bool ComparisonSurface::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        return keyEvent(watched, static_cast<QKeyEvent*>(event));
    return false;
}

bool ComparisonSurface::keyEvent(QObject* watched, QKeyEvent* event) {
    // Key events reach the window object first and then the focused widget: only the widget counts.
    auto* target = qobject_cast<QWidget*>(watched);
    // A hidden surface (the side-by-side layout) takes no keys.
    if (!target || !isVisible() || target->window() != window()) return false;
    // While another window is modal, its keys are not taken.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window()) return false;
    // The keypad modifier is not among these, so arrow keys that carry it still count.
    constexpr Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event->modifiers() & held) return false;
    const std::optional<Key> key = keyFor(event->key());
    if (!key || !handler_.key) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken here, a key is not a shortcut of the window's buttons; its press is swallowed below.
        if (!handler_.key(*key)) return false;
        takenAtOverride_ = event->key();
        event->accept();
        return true;
    }
    // The handler already acted on this key at the override, so the press is only consumed;
    // calling it again would act twice.
    if (takenAtOverride_ == event->key()) {
        takenAtOverride_.reset();
        return true;
    }
    // Forgets a key whose press never came, so that it cannot swallow a later one. A key the
    // handler declined at the override is offered to it again here.
    takenAtOverride_.reset();
    return handler_.key(*key);
}

}  // namespace zendry
