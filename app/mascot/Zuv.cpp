/*
 * Draws the mascot, in its own widget or through a given painter, and keeps it away from
 * accessibility tools. A Zuv holds one pose and asks for a repaint when it changes; paintEvent()
 * hands the work to zuv::paint(), which draws either the still picture or the vector bird, turned
 * and scaled by the pose.
 */
#include "app/mascot/Zuv.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/common/AppColors.hpp"
#include "app/common/ProgramFolder.hpp"
#include "app/mascot/PipArtwork.hpp"

namespace zendry {

namespace {

// Accessibility tools are told the mascot is not there.
class HiddenFromAccessibility : public QAccessibleWidget {
public:
    explicit HiddenFromAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Returning nullptr lets Qt go on looking, so other objects keep their usual interface. The names
// must follow the classes: a renamed one would show up again to accessibility tools.
QAccessibleInterface* accessibleMascot(const QString& className, QObject* object) {
    // The bird's place in a layout and the bird itself are decoration alike.
    const bool mascot = className == QLatin1String("zendry::Zuv") || className == QLatin1String("zendry::StagedPip") ||
                        className == QLatin1String("zendry::PipMoment");
    if (mascot && object && object->isWidgetType())
        return new HiddenFromAccessibility(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

namespace zuv {

const QImage& image() {
    // Built on the first call and kept for the life of the process, a failed read included, so a
    // file added later is not picked up.
    static const QImage picture = [] {
        const auto folder = programFolder();
        if (folder.empty()) return QImage();
        return QImage(QString::fromStdString((folder / "../share/zendry/Zuv.png").lexically_normal().string()));
    }();
    return picture;
}

void paint(QPainter& painter, const QRectF& area, double size, const PipPose& pose, PipArtworkStyle style,
           double motionScale, bool dark, const QImage& picture) {
    const QRectF frame(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style == PipArtworkStyle::original) {
        if (picture.isNull()) {
            pipartwork::draw(painter, frame, PipPose(), dark);
        } else {
            // A 200 × 100 picture in a frame of 80 becomes 80 × 40, centred.
            QSizeF fitted = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(frame.center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture);
        }
        painter.restore();
        return;
    }
    // Scale, then turn, then shift; the first two about the frame's bottom centre, so the bird stays on its feet.
    const auto offset = pose.offset(size, motionScale);
    const QPointF anchor(frame.center().x(), frame.bottom());
    // Qt applies these to the drawing from the last to the first: the anchor goes to the origin,
    // scale and turn happen there, then it goes back and takes the offset. With scaleY 0.5 in a
    // frame of 100, the frame's top edge ends 50 above its bottom.
    painter.translate(offset.x, offset.y);
    painter.translate(anchor);
    painter.rotate(pose.angle);
    painter.scale(pose.scaleX, pose.scaleY);
    painter.translate(-anchor);
    pipartwork::draw(painter, frame, pose, dark);
    painter.restore();
}

}  // namespace zuv

Zuv::Zuv(double size, double motionScale, PipArtworkStyle style, int overdraw, QWidget* parent)
    : QWidget(parent), size_(size), motionScale_(motionScale), style_(style) {
    // The static makes the first Zuv install the factory and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleMascot);
        return true;
    }();
    (void)installed;
    // Rounded up so a fractional size is not cut: 40.5 with an overdraw of 10 gives 41 + 20 = 61.
    const int side = int(std::ceil(size)) + 2 * overdraw;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void Zuv::setPose(const PipPose& pose) {
    if (pose == pose_) return;
    pose_ = pose;
    update();
}

void Zuv::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    zuv::paint(painter, rect(), size_, pose_, style_, motionScale_, appcolors::isDark());
}

}  // namespace zendry
