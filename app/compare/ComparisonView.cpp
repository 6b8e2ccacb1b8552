/*
 * Pointer and key input, the zoom button and the accessibility calls meet in change(), which
 * stores the new comparison, announces it and calls refresh(). From there the children are laid
 * out, decoding is brought in line with the zoomed part, and a repaint is asked for. Geometry is
 * worked out anew from the widget's size and the pair's pixel size, so painting, hit testing and
 * zooming agree on the picture's place. Decoded crops arrive later through a callback and are used
 * only while their pair id matches the current pair.
 */
#include "app/compare/ComparisonView.hpp"
#include "app/common/ChromeText.hpp"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

#include "app/compare/CompareAccessibility.hpp"
#include "app/compare/ComparePainting.hpp"
#include "core/text/Chrome.hpp"

namespace zendry {

// The surface is made before the button, so the button lies above it and gets its own clicks.
ComparisonView::ComparisonView(QWidget* parent) : QWidget(parent) {
    installCompareAccessibility();
    surface_ = new ComparisonSurface(ComparisonSurface::forwardingTo(this), this);
    zoomButton_ = new QPushButton(this);
    zoomButton_->setObjectName("zoomButton");
    zoomButton_->setFlat(true);
    zoomButton_->setCursor(Qt::ArrowCursor);
    zoomButton_->setFocusPolicy(Qt::NoFocus);
    QFont font = zoomButton_->font();
    font.setPixelSize(captionPixelSize);
    font.setWeight(QFont::DemiBold);
    zoomButton_->setFont(font);
    zoomButton_->setStyleSheet(
        "QPushButton#zoomButton { color: white; background: rgba(0, 0, 0, 140); border: none;"
        " border-radius: 10px; padding: 4px 9px; }");
    connect(zoomButton_, &QPushButton::clicked, this, [this] { toggleZoom(); });
    for (QWidget*& pane : panes_) {
        pane = new QWidget(this);
        pane->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Comes last because refresh() reaches the surface, the button and both panes.
    refresh();
}

// The decode callback holds a plain pointer to this view, so a request still running has to be
// cancelled before the view goes.
ComparisonView::~ComparisonView() { cancelDecode(); }

// watchFrame() comes before refresh() so that a zoomed part is fitted to the new picture before
// its decode is chosen. With an equal pixel size the zoom stays where it was. Crops of the former
// pair are not cleared here; their pair id keeps them from being drawn.
void ComparisonView::setPair(ComparisonPair pair) {
    pair_ = std::move(pair);
    watchFrame();
    refresh();
}

void ComparisonView::setTitles(QString original, QString compressed) {
    originalTitle_ = std::move(original);
    compressedTitle_ = std::move(compressed);
    panes_[0]->setAccessibleName(originalTitle_);
    panes_[1]->setAccessibleName(compressedTitle_);
    update();
}

void ComparisonView::setSideBySide(bool sideBySide) {
    if (sideBySide_ == sideBySide) return;
    sideBySide_ = sideBySide;
    refresh();
}

// Silent counterpart of change(): it neither emits comparisonChanged nor tells assistive
// technology. A host may therefore answer the signal by calling this without starting a loop.
void ComparisonView::setComparison(const PreviewComparison& comparison) {
    if (comparison_ == comparison) return;
    comparison_ = comparison;
    refresh();
}

// The value is stored before the signal goes out, so listeners that ask comparison() see the new
// one. An equal value ends here, without signal, decode or repaint.
void ComparisonView::change(const PreviewComparison& next) {
    if (comparison_ == next) return;
    // Entering or leaving the zoom counts as a change of value, panning does not: both sides then
    // have a loupe and the fraction is the same, so a screen reader is not told about each step.
    const bool zoomChanged = comparison_.loupe.has_value() != next.loupe.has_value();
    const double oldFraction = comparison_.fraction;
    comparison_ = next;
    emit comparisonChanged();
    refresh();
    if (!QAccessible::isActive()) return;
    if (oldFraction != next.fraction || zoomChanged) {
        QAccessibleValueChangeEvent event(this, static_cast<int>(next.percent()));
        QAccessible::updateAccessibility(&event);
        // The words changed with the number: readers that keep the description read it again.
        QAccessibleEvent words(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&words);
    }
}

// The smaller of the two ratios keeps the whole picture inside the area. A picture of 1003 × 2000
// in 500 × 250 gets min(0.498, 0.125) = 0.125, thus 125.375 × 250, floored to 125 × 250. The
// negated comparisons also turn away NaN, which a plain <= 0 would let through.
QSizeF ComparisonView::fittedSize(QSizeF area) const {
    const SizeD image = pair_.pixelSize();
    if (!(image.width > 0) || !(image.height > 0) || !(area.width() > 0) || !(area.height() > 0)) return {0, 0};
    const double s = std::min(area.width() / image.width, area.height() / image.height);
    return {std::floor(image.width * s), std::floor(image.height * s)};
}

SizeD ComparisonView::fitted() const {
    const QSizeF f = fittedSize(QSizeF(size()));
    return {f.width(), f.height()};
}

// Flooring the offset keeps the picture on whole points: 500 points in a width of 501 start at 0,
// not 0.5.
QRectF ComparisonView::pictureRect() const {
    const SizeD f = fitted();
    return {std::floor((width() - f.width) * 0.5), std::floor((height() - f.height) * 0.5), f.width, f.height};
}

// The button's text is set before layoutChildren() measures the button, since the two titles can
// differ in width.
void ComparisonView::refresh() {
    const bool zoomed = comparison_.loupe.has_value();
    zoomButton_->setText(chromeText(zoomed ? Chrome::fit : Chrome::zoom100Button));
    zoomButton_->setToolTip(chromeText(zoomed ? Chrome::fitImageHelp : Chrome::zoomHelpImage));
    zoomButton_->setAccessibleName(chromeText(zoomed ? Chrome::fit : Chrome::zoomTo100));
    layoutChildren();
    restartDecode();
    update();
}

// The surface covers exactly the picture, so the points it hands to press() and move() count from
// the picture's corner and not from this view's. Without a usable picture size both the surface
// and the button are hidden.
void ComparisonView::layoutChildren() {
    const QRect picture = pictureRect().toRect();
    const bool slider = !sideBySide_ && !picture.isEmpty();
    surface_->setVisible(slider);
    zoomButton_->setVisible(slider);
    if (slider) {
        surface_->setGeometry(picture);
        zoomButton_->adjustSize();
        const QSize b = zoomButton_->sizeHint();
        // QRect::right() is the last column inside, so 1 is added to reach the edge before the
        // margin of 10 comes off. For a picture from 0 with width 400 and a button 60 wide, x is
        // 399 + 1 - 10 - 60 = 330.
        zoomButton_->setGeometry(picture.right() + 1 - 10 - b.width(), picture.bottom() + 1 - 10 - b.height(), b.width(),
                                 b.height());
        zoomButton_->raise();
    }
    for (int i = 0; i < 2; ++i) {
        panes_[i]->setVisible(sideBySide_);
        if (sideBySide_) panes_[i]->setGeometry(sideBySidePane(i).toRect());
    }
}

// Each picture is centred in its own cell. At a width of 812 the cells are 400 wide and start at 0
// and 412, so pictures 300 wide start at 50 and 462. A view narrower than the gap has a negative
// cell, for which fittedSize() gives 0 × 0.
QRectF ComparisonView::sideBySidePane(int index) const {
    const double cell = (width() - sideBySideGap) * 0.5;
    const QSizeF f = fittedSize(QSizeF(cell, height()));
    const double left = index == 0 ? 0 : cell + sideBySideGap;
    return {std::floor(left + (cell - f.width()) * 0.5), std::floor((height() - f.height()) * 0.5), f.width(), f.height()};
}

void ComparisonView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    watchFrame();
    refresh();
}

// Refits the zoomed part when the picture's pixel size or its fitted size has changed. The first
// call only records the frame. frame_ is stored before change() emits its signal, so a listener
// that leads back here compares with the new frame and does not refit again.
void ComparisonView::watchFrame() {
    const LoupeFrame frame{pair_.pixelSize(), fitted()};
    const bool changed = frame_ && !(*frame_ == frame);
    frame_ = frame;
    if (changed) change(comparison_.fitting(frame.pixels, frame.viewport));
}

// Input

void ComparisonView::press(QPointF p, int clicks) {
    const SizeD f = fitted();
    // A double click leaves no drag behind, so moves that follow it are ignored until the next
    // press.
    if (clicks == 2) {
        drag_.reset();
        if (comparison_.loupe) {
            fit();
        } else {
            zoom(p, f);
        }
        return;
    }
    // What is dragged is settled at the press and stays so until release. Taking the divider also
    // moves it under the pointer at once, before any move arrives.
    if (comparison_.grabsDivider(p.x(), f.width)) {
        drag_ = DividerDrag{};
        change(comparison_.moved(p.x(), f.width));
    } else {
        // Recorded without a zoom too: move() then changes nothing, but cursor() shows the closed
        // hand.
        drag_ = Pan{p};
    }
}

void ComparisonView::move(QPointF p) {
    if (!drag_) return;
    if (std::holds_alternative<DividerDrag>(*drag_)) {
        change(comparison_.moved(p.x(), fitted().width));
        return;
    }
    // Pans go step by step from the last point, not from the press. From (100, 40) to (90, 45) the
    // loupe is given (-10, 5), and the new point becomes the start of the next step.
    const QPointF last = std::get<Pan>(*drag_).last;
    drag_ = Pan{p};
    if (comparison_.loupe) change(comparison_.zoomed(comparison_.loupe->panned({p.x() - last.x(), p.y() - last.y()})));
}

void ComparisonView::release() { drag_.reset(); }

// While zoomed, the scroll counts as used even when the picture cannot move any further.
bool ComparisonView::scroll(QSizeF delta) {
    if (!comparison_.loupe) return false;
    change(comparison_.zoomed(comparison_.loupe->panned({delta.width(), delta.height()})));
    return true;
}

bool ComparisonView::key(ComparisonSurface::Key k) {
    using Key = ComparisonSurface::Key;
    // Unzoomed, the left and right arrows turn pages when there are at least two, otherwise they
    // move the divider; up and down move the divider in both cases. Space and escape are reported
    // as unused.
    if (!comparison_.loupe) {
        const bool pages = comparison_.pages.count >= 2;
        switch (k) {
            case Key::space:
            case Key::escape: return false;
            case Key::left: change(pages ? comparison_.turning(-1) : comparison_.nudged(-PreviewComparison::dividerStep)); return true;
            case Key::right: change(pages ? comparison_.turning(1) : comparison_.nudged(PreviewComparison::dividerStep)); return true;
            case Key::up: change(comparison_.nudged(PreviewComparison::dividerStep)); return true;
            case Key::down: change(comparison_.nudged(-PreviewComparison::dividerStep)); return true;
        }
        return false;
    }
    const Loupe& l = *comparison_.loupe;
    // A quarter of the viewport, to whole points with halves away from zero (std::round).
    const double sx = std::round(l.viewport.width * 0.25), sy = std::round(l.viewport.height * 0.25);
    // Arrows move the visible part over the picture: with a viewport of 810 × 500, right adds 203
    // to the origin's x (202.5 rounded) and down adds 125 to its y. l refers into comparison_,
    // which change() overwrites, so the new value is built in full before the call.
    auto panTo = [&](double dx, double dy) {
        change(comparison_.zoomed(Loupe::make(l.imageSize, l.viewport, {l.origin.x + dx, l.origin.y + dy})));
        return true;
    };
    switch (k) {
        case Key::space: return false;
        case Key::escape: fit(); return true;
        case Key::left: return panTo(-sx, 0);
        case Key::right: return panTo(sx, 0);
        case Key::up: return panTo(0, -sy);
        case Key::down: return panTo(0, sy);
    }
    return false;
}

// The divider is tested first, so its cursor wins even while a pan passes over it.
Qt::CursorShape ComparisonView::cursor(QPointF p) const {
    if (comparison_.grabsDivider(p.x(), fitted().width)) return Qt::SplitHCursor;
    if (drag_ && std::holds_alternative<Pan>(*drag_)) return Qt::ClosedHandCursor;
    return Qt::OpenHandCursor;
}

// Both at and viewport are in points of the fitted picture, as it stands before the zoom.
void ComparisonView::zoom(QPointF at, SizeD viewport) {
    change(comparison_.zoomed(Loupe::zooming({at.x(), at.y()}, viewport, pair_.pixelSize())));
}

// Crops are dropped here because restartDecode() keeps them in the side-by-side layout and while
// hidden. The extra update() covers a comparison that was unzoomed already, where change() returns
// early.
void ComparisonView::fit() {
    crops_.reset();
    change(comparison_.zoomed(std::nullopt));
    update();
}

// The button has no point of its own, so it zooms at the picture's middle: (300, 200) for 600 ×
// 400.
void ComparisonView::toggleZoom() {
    if (comparison_.loupe) return fit();
    const SizeD v = fitted();
    zoom({v.width * 0.5, v.height * 0.5}, v);
}

void ComparisonView::adjust(bool increment) {
    change(comparison_.nudged(increment ? PreviewComparison::dividerStep : -PreviewComparison::dividerStep));
}

// With a width of 1 the position is the fraction itself: 0.25 is a quarter of the picture.
void ComparisonView::moveDivider(double fraction) { change(comparison_.moved(fraction, 1.0)); }

QString ComparisonView::accessibleValue() const {
    const Language lang = language::current();
    std::string value = catalogue::phrase(Chrome::dividerValue).text({comparison_.percent()}, lang);
    if (comparison_.loupe) value += catalogue::phrase(Chrome::dividerValueZoom).text(lang);
    return QString::fromStdString(value);
}

QString ComparisonView::zoomActionName() const { return chromeText(comparison_.loupe ? Chrome::fit : Chrome::zoomTo100); }

// Decoding

std::optional<ComparisonView::DecodeTarget> ComparisonView::decodeTarget() const {
    if (!comparison_.loupe) return std::nullopt;
    const Loupe& l = *comparison_.loupe;
    // Crops that still serve the view answer with their own rectangle. A short pan thus yields an
    // unchanged target, and restartDecode() has nothing to start.
    if (crops_ && crops_->pairID == pair_.id && !l.needsDecode(crops_->rect)) return DecodeTarget{pair_.id, crops_->rect};
    return DecodeTarget{pair_.id, l.decodeRect()};
}

// Signals the request and returns without waiting for it. Each request gets a fresh flag, so
// cancelling one cannot stop the next.
void ComparisonView::cancelDecode() {
    if (cancel_) cancel_->store(true);
    cancel_.reset();
}

// Can be called after any change: an unchanged target is left alone, a different one cancels the
// request before it.
void ComparisonView::restartDecode() {
    // The decoding belongs to the slider layout: the side-by-side layout stops it and keeps the crops.
    if (sideBySide_ || !isVisible()) {
        cancelDecode();
        // Cleared so that the next call does not take running_ for current work and return early.
        decoding_ = false;
        return;
    }
    const std::optional<DecodeTarget> target = decodeTarget();
    // decoding_ stays true after a request has ended. A decode that gave no result is therefore
    // not repeated for the same target until the view is hidden or leaves the slider layout and
    // comes back.
    if (decoding_ && running_ == target) return;
    cancelDecode();
    decoding_ = true;
    running_ = target;
    if (!target) {
        crops_.reset();
        return;
    }
    // Coming back from the side-by-side layout can find the kept crops still fitting; then no
    // request is made.
    if (crops_ && crops_->pairID == target->pairID && crops_->rect == target->rect) return;
    cancel_ = makeCancelFlag();
    PreviewRenderer::shared().requestCrops(pair_, target->rect, cancel_,
                                           [this, t = *target](std::optional<CropPair> result) {
                                               // Cancelled requests never get here.
                                               if (!result || !comparison_.loupe) return;
                                               // t is the target as it was at the request, so the
                                               // crops carry the pair and rectangle they were
                                               // decoded for.
                                               crops_ = Crops{t.pairID, t.rect, std::move(result->original),
                                                              std::move(result->compressed)};
                                               update();
                                               // Asks again now that crops_ is filled: if they
                                               // serve the view, the target equals running_ and the
                                               // call ends there.
                                               restartDecode();
                                           });
}

// Calls made while hidden started nothing, so the decode is caught up on here.
void ComparisonView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restartDecode();
}

// Only the request stops; crops_ stay and can be used when the view is shown again.
void ComparisonView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cancelDecode();
    decoding_ = false;
}

// Painting

void ComparisonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (sideBySide_) {
        paintSideBySide(painter);
    } else {
        paintSlider(painter);
    }
}

void ComparisonView::paintLayer(QPainter& painter, const QRectF& area, const QImage& preview, const QImage* crop) {
    if (!comparison_.loupe) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (!preview.isNull()) painter.drawImage(area, preview);
        return;
    }
    const Loupe& l = *comparison_.loupe;
    painter.save();
    // Intersecting keeps the caller's clips, the rounded shape and the divider's side; replacing
    // them would let this layer paint over the other.
    painter.setClipRect(area, Qt::IntersectClip);
    const bool covered = crop && crops_ && crops_->pairID == pair_.id && !crop->isNull() && crops_->rect.contains(l.visible());
    // The placeholder stands in wherever no crop lies yet; under a crop that covers the view it is not drawn.
    if (!preview.isNull() && !covered) {
        // The placeholder is enlarged through the transform and clip: only the visible part is drawn.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Moves the origin to the area's corner, then scales preview pixels to picture pixels.
        // With a picture 4000 wide, a preview of 1000 and an origin at x 1500, preview column 375
        // lands at 375 × 4 - 1500 = 0, the left edge.
        painter.translate(area.x() - l.origin.x, area.y() - l.origin.y);
        painter.scale(l.imageSize.width / preview.width(), l.imageSize.height / preview.height());
        painter.drawImage(QPointF(0, 0), preview);
        painter.restore();
    }
    if (crop && crops_ && crops_->pairID == pair_.id && !crop->isNull()) {
        // Smoothing goes off so that the crop's pixels stay sharp.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const PointD at = l.placement(crops_->rect);
        painter.drawImage(QRectF(area.x() + at.x, area.y() + at.y, crops_->rect.width, crops_->rect.height), *crop);
    }
    painter.restore();
}

void ComparisonView::paintSlider(QPainter& painter) {
    const QRectF picture = pictureRect();
    if (picture.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(picture, cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    // Each side is drawn only on its own side of the divider: a translucent original drawn over the
    // copy would blend twice and look darker than it is.
    const double split = picture.width() * comparison_.fraction;
    painter.save();
    painter.setClipRect(QRectF(picture.x() + split, picture.y(), picture.width() - split, picture.height()),
                        Qt::IntersectClip);
    paintLayer(painter, picture, pair_.compressed, crops_ ? &crops_->compressed : nullptr);
    painter.restore();
    painter.save();
    painter.setClipRect(QRectF(picture.x(), picture.y(), split, picture.height()), Qt::IntersectClip);
    paintLayer(painter, picture, pair_.original, crops_ ? &crops_->original : nullptr);
    painter.restore();
    const auto [left, right] = placePillRow(font(), picture.adjusted(10, 10, -10, -10), originalTitle_, compressedTitle_);
    // Both pills are placed even if one is hidden, so the other keeps its place.
    if (showsOriginalPill()) drawPill(painter, left);
    if (showsCompressedPill()) drawPill(painter, right);
    drawDivider(painter, picture, picture.x() + picture.width() * comparison_.fraction);
    painter.restore();
    // Drawn after the restore, since the rounded clip would cut into the border.
    drawFrameBorder(painter, picture, palette().color(QPalette::WindowText));
}

// Draws whole previews even if the comparison holds a zoom; loupe and crops matter to the slider
// layout alone.
void ComparisonView::paintSideBySide(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QImage* previews[2] = {&pair_.original, &pair_.compressed};
    const QString* titles[2] = {&originalTitle_, &compressedTitle_};
    for (int i = 0; i < 2; ++i) {
        const QRectF pane = sideBySidePane(i);
        if (pane.isEmpty()) continue;
        painter.save();
        QPainterPath shape;
        shape.addRoundedRect(pane, cornerRadius, cornerRadius);
        painter.setClipPath(shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (!previews[i]->isNull()) painter.drawImage(pane, *previews[i]);
        drawPill(painter, placePill(font(), *titles[i], pane.topLeft() + QPointF(10, 10), Qt::AlignLeft, pane.width() - 20));
        painter.restore();
        drawFrameBorder(painter, pane, palette().color(QPalette::WindowText));
    }
}

}  // namespace zendry
