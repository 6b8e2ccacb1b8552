/*
 * Paints the layer above the two players from the view's current state, and keeps nothing itself
 * but the spinner's phase. The view calls update after a layout, and the timer does so while the
 * spinner turns. Each paint reads the area, chips and divider afresh, drawing the outline last so
 * that it lies over the rest.
 */
#include "app/video/VideoComparisonOverlay.hpp"
#include "app/common/ChromeText.hpp"

#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "app/compare/ComparePainting.hpp"
#include "app/video/VideoComparisonView.hpp"
#include "app/video/VideoGlyphs.hpp"
#include "app/video/VideoPair.hpp"
#include "app/video/VideoTextStyle.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

namespace {

// A small white spinner over "Loading video…".
void paintLoading(QPainter& painter, const QRectF& whole, const QFont& base, int phase) {
    const QFont caption = videotext::styled(base, videotext::TextStyle::caption);
    const QFontMetricsF metrics(caption);
    const QPointF centre = whole.center() - QPointF(0, metrics.height() * 0.5 + 4);
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. At phase 3, spoke 3 has age 0 and is
        // opaque, spoke 2 has age 1 and alpha 0.92, and spoke 4 has age 11, whose 0.08 is raised
        // to 0.15.
        const int age = (phase - i + 12) % 12;
        QColor c(Qt::white);
        c.setAlphaF(std::max(0.15, 1.0 - age / 12.0));
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 30.0);
        painter.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -5), QPointF(0, -9));
        painter.restore();
    }
    painter.setFont(caption);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, centre.y() + 12, whole.width(), metrics.height() + 2), Qt::AlignHCenter | Qt::AlignTop,
                     chromeText(Chrome::loadingVideo));
}

// The white bar whose centre line stands at x, and over its middle the handle.
void paintDivider(QPainter& painter, const QRectF& whole, double x) {
    const double left = x - 1;
    painter.setPen(Qt::NoPen);
    // The shadow (black 0.35, 2 points) as fading strips either side of the bar.
    for (int spread = 2; spread >= 1; --spread) {
        // The wider strip is painted first and the narrower over it, so the shade deepens towards
        // the bar. For x = 100 they span 97 to 103 and 98 to 102, and the bar 99 to 101.
        painter.setBrush(QColor(0, 0, 0, spread == 2 ? 30 : 60));
        painter.drawRect(QRectF(left - spread, 0, 2 + 2 * spread, whole.height()));
    }
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(left, 0, 2, whole.height()));
    // The handle, 26 points: a white plate with a dark arrow, over its own shadow.
    const double side = 26;
    const QRectF handle(left + 1 - side / 2, whole.height() / 2 - side / 2, side, side);
    painter.save();
    painter.translate(handle.topLeft());
    // From here one unit is the handle's whole side, so the shapes are given in a square from 0 to
    // 1 and the circle of radius 0.5 fills it.
    painter.scale(side, side);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QPointF(0.5, 0.5), 0.5, 0.5);
    painter.fillPath(videoglyphs::handlePlate(), Qt::white);
    painter.fillPath(videoglyphs::handleArrows(), QColor(0, 0, 0, 153));
    painter.restore();
}

}  // namespace

VideoComparisonOverlay::VideoComparisonOverlay(const VideoComparisonView* view, QWidget* parent)
    : QWidget(parent), view_(view), spinner_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a background of its own, the layer leaves the players visible wherever nothing is
    // painted.
    setAttribute(Qt::WA_NoSystemBackground);
    // Twelve phases of 80 ms make one turn in 0.96 seconds.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerPhase_ = (spinnerPhase_ + 1) % 12;
        update();
    });
}

void VideoComparisonOverlay::setSpinning(bool spinning) {
    // The view's refresh calls this repeatedly. Starting a running timer again would begin its 80
    // ms anew, and frequent calls could hold the spinner still.
    if (spinning == spinner_->isActive()) return;
    spinning ? spinner_->start() : spinner_->stop();
}

void VideoComparisonOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const SizeD area = view_->area();
    const QRectF whole(0, 0, area.width, area.height);
    if (whole.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // After a failure only the outline is drawn, because the placeholder then fills the area.
    if (!view_->pair().error()) {
        if (!view_->facts()) paintLoading(painter, whole, view_->font(), spinnerPhase_);
        const VideoComparison& state = view_->comparison();
        const auto [left, right] = view_->chips();
        if (state.showsOriginalTitle()) drawPill(painter, left);
        if (state.showsCopyTitle()) drawPill(painter, right);
        if (state.mode == VideoComparisonLayout::Mode::divider) paintDivider(painter, whole, area.width * state.fraction);
    }
    drawFrameBorder(painter, whole, view_->palette().color(QPalette::WindowText));
}

}  // namespace zendry
