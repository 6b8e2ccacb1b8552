/*
 * Runs the comparison of two videos: it lays out the area, takes input, and ties the players to
 * the facts read from both files. Layout, divider and zoom live in state_, whose methods return a
 * new value; input hands that value to change, which stores it, lays out and announces it.
 * Playback and failure come from the pair through refresh. Showing the view starts the reading of
 * the facts, which then set the shape, clock and timeline. Hiding it stops the session for good.
 */
#include "app/video/VideoComparisonView.hpp"
#include "app/common/ChromeText.hpp"

#include <QAccessible>
#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/video/VideoAccessibility.hpp"
#include "app/video/VideoComparisonOverlay.hpp"
#include "app/video/VideoGlyphs.hpp"
#include "app/video/VideoPair.hpp"
#include "app/video/VideoPlayersView.hpp"
#include "app/video/VideoTextStyle.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/video/VideoTimeline.hpp"

namespace zendry {

namespace fs = std::filesystem;
using namespace videotext;

namespace {

// A whole number of points, for widget geometry.
int points(double value) { return static_cast<int>(std::floor(value)); }

// The chips' row lies this far inside the area on every side.
constexpr double chipInset = 10;

QString increaseName() { return QAccessibleActionInterface::increaseAction(); }
QString decreaseName() { return QAccessibleActionInterface::decreaseAction(); }

}  // namespace

VideoComparisonRow::VideoComparisonRow(VideoComparisonView* view) : QWidget(view), view_(view) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 90);
}

// The area inside the row is placed by hand and not by a Qt layout, so each new row size has to be
// passed on.
void VideoComparisonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->relayout();
}

VideoComparisonView::VideoComparisonView(fs::path original, fs::path copy, QWidget* parent)
    : QWidget(parent), original_(std::move(original)), copy_(std::move(copy)),
      pair_(std::make_unique<VideoPair>(original_, copy_)) {
    // Comes before the widgets are made, so the factory is in place when Qt first asks for their
    // accessible interfaces.
    installVideoAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // 1. The comparison row and its area; 2. the control bar; 3. the facts table, which comes with the facts.
    buildArea();
    column->addWidget(row_, 1);
    controls_ = new VideoControlBar(this, pair_.get(), column);
    factsTable_ = new VideoFactsTable(this);
    column->addWidget(factsTable_);

    // Connected once the controls and the table exist, since refresh uses them. The direct call
    // after it picks up a state that the pair had before the connection, such as an early error.
    connect(pair_.get(), &VideoPair::changed, this, &VideoComparisonView::refresh);
    refresh();
}

VideoComparisonView::~VideoComparisonView() {
    cancelFacts();
    pair_->stop();
    // The widgets that draw the pair go before it.
    delete row_;
    // A null row makes relayout and notifyAccessibility return at once if they are still called
    // during the teardown.
    row_ = nullptr;
}

// The area's layers, back to front: players, overlay, surface, zoom button; the placeholder alone while failed.
void VideoComparisonView::buildArea() {
    row_ = new VideoComparisonRow(this);
    areaWidget_ = new QWidget(row_);
    players_ = new VideoPlayersView(pair_.get(), areaWidget_);
    overlay_ = new VideoComparisonOverlay(this, areaWidget_);
    surface_ = new ComparisonSurface(ComparisonSurface::forwardingTo(this), areaWidget_);
    zoomButton_ = new QPushButton(areaWidget_);
    zoomButton_->setObjectName("videoZoomButton");
    zoomButton_->setFlat(true);
    zoomButton_->setCursor(Qt::ArrowCursor);
    // A click on the button leaves the keyboard focus where it was.
    zoomButton_->setFocusPolicy(Qt::NoFocus);
    zoomButton_->setAutoDefault(false);
    zoomButton_->setFont(styled(font(), TextStyle::caption, QFont::DemiBold));
    zoomButton_->setStyleSheet(
        "QPushButton#videoZoomButton { color: white; background: rgba(0, 0, 0, 140); border: none;"
        " border-radius: 10px; padding: 4px 9px; }");
    connect(zoomButton_, &QPushButton::clicked, this, [this] { toggleZoom(std::nullopt); });

    placeholder_ = new QWidget(areaWidget_);
    auto* unavailable = new QVBoxLayout(placeholder_);
    unavailable->setContentsMargins(24, 16, 24, 16);
    unavailable->setSpacing(8);
    auto* glyph = new QLabel(placeholder_);
    glyph->setPixmap(videoglyphs::icon(videoglyphs::film(), palette().color(QPalette::PlaceholderText), QSize(44, 44))
                         .pixmap(44, 44));
    glyph->setAlignment(Qt::AlignCenter);
    QLabel* title = plainLabel(chromeText(Chrome::videoUnavailable), placeholder_);
    title->setFont(styled(font(), TextStyle::title3, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    placeholderSentence_ = plainLabel(QString(), placeholder_);
    placeholderSentence_->setFont(styled(font(), TextStyle::callout));
    placeholderSentence_->setAlignment(Qt::AlignCenter);
    placeholderSentence_->setWordWrap(true);
    setSecondary(placeholderSentence_);
    unavailable->addStretch(1);
    unavailable->addWidget(glyph);
    unavailable->addWidget(title);
    unavailable->addWidget(placeholderSentence_);
    unavailable->addStretch(1);
    placeholder_->hide();
}

// State

SizeD VideoComparisonView::videoSize() const {
    if (!facts_) return {16, 9};
    return facts_->first.displaySize();
}

bool VideoComparisonView::loading() const { return !facts_ && !pair_->error(); }

void VideoComparisonView::setMode(Mode mode) { change(state_.showing(mode)); }

void VideoComparisonView::setFraction(double fraction) { change(state_.placedAt(fraction)); }

// The common way in for a new state from input. An equal state ends here without layout or
// announcement. Panning the loupe alters neither mode, fraction nor the presence of a zoom, so it
// is laid out but not announced.
void VideoComparisonView::change(const VideoComparison& next) {
    if (next == state_) return;
    const bool modeChanged = next.mode != state_.mode;
    const bool zoomToggled = next.loupe.has_value() != state_.loupe.has_value();
    const bool moved = next.fraction != state_.fraction;
    state_ = next;
    if (modeChanged) controls_->showMode(state_.mode);
    relayout();
    // A new layout or divider changes the value; the zoom on or off also the named actions.
    if (modeChanged || (moved && !zoomToggled))
        notifyAccessibility(true);
    else if (zoomToggled)
        notifyAccessibility(false);
}

// Works out the whole geometry from the row's size, the state and the pair's error, so it can be
// called again at any time. The divider layout fits the area to the video's shape, while side by
// side takes the whole row in whole points.
void VideoComparisonView::relayout() {
    if (!row_) return;
    const QSize available = row_->size();
    const SizeD room{static_cast<double>(available.width()), static_cast<double>(available.height())};
    area_ = state_.mode == Mode::divider ? VideoComparisonLayout::fitted(videoSize(), room)
                                         : SizeD{std::floor(room.width), std::floor(room.height)};
    // Rounding down keeps the widget within the computed area. A width of 533.3 gives 533, and in
    // a row 800 wide the area then starts at (800 - 533) / 2 = 133.
    const int w = points(area_.width), h = points(area_.height);
    areaWidget_->setGeometry((available.width() - w) / 2, (available.height() - h) / 2, w, h);
    // The mask cuts the area and its layers to rounded corners. It is rebuilt only for a new size,
    // as relayout also runs on each drag step; at zero size the empty region removes it.
    if (maskSize_ != QSize(w, h)) {
        maskSize_ = QSize(w, h);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, w, h), cornerRadius, cornerRadius);
        areaWidget_->setMask(w > 0 && h > 0 ? QRegion(rounded.toFillPolygon().toPolygon()) : QRegion());
    }

    // The loupe follows the zoom frame once there is one to follow.
    const VideoComparison::ZoomFrame frame = zoomFrame();
    // Assigned directly, because change would call relayout again from within itself. The first
    // pass has no earlier frame to compare with and only records one.
    if (zoomFrame_ && !(*zoomFrame_ == frame)) state_ = state_.following(frame);
    zoomFrame_ = frame;

    const bool failed = pair_->error().has_value();
    // Remembers which of the two looks was laid out, so refresh can tell when an error has come or
    // gone.
    laidOutFailed_ = failed;
    const QRect whole(0, 0, w, h);
    // The layers share one rectangle, so what lies on top is decided by the order in which
    // buildArea made them.
    for (QWidget* layer : std::initializer_list<QWidget*>{players_, overlay_, surface_, placeholder_}) layer->setGeometry(whole);
    players_->setVisible(!failed);
    surface_->setVisible(!failed);
    zoomButton_->setVisible(!failed);
    placeholder_->setVisible(failed);
    if (!failed) {
        const bool zoomed = state_.loupe.has_value();
        players_->setPlacement(layout());
        zoomButton_->setText(chromeText(zoomed ? Chrome::fit : Chrome::zoom100Button));
        zoomButton_->setToolTip(chromeText(zoomed ? Chrome::fitPictureHelp : Chrome::zoomHelpVideo));
        zoomButton_->setAccessibleName(chromeText(zoomed ? Chrome::fit : Chrome::zoomTo100));
        zoomButton_->adjustSize();
        // Asked for after the text is set, since Fit and the 100 percent label differ in width. A
        // button 60 wide in an area of 640 starts at 640 - 10 - 60 = 570.
        const QSize b = zoomButton_->sizeHint();
        zoomButton_->setGeometry(w - 10 - b.width(), h - 10 - b.height(), b.width(), b.height());
    }
    overlay_->update();
}

// Runs on each change of the pair and must therefore stay cheap: a full layout is done only when
// the failure state flips.
void VideoComparisonView::refresh() {
    if (!placeholderSentence_) return;
    const std::optional<std::string>& error = pair_->error();
    placeholderSentence_->setText(error ? QString::fromStdString(*error) : QString());
    // The facts may be in before both players are: the first frame is parked once both are.
    if (facts_ && !parked_ && pair_->isReady() && !stopped_) {
        // Set before the step, so that a change reported by the step cannot park the frame a
        // second time.
        parked_ = true;
        pair_->step(0);
    }
    overlay_->setSpinning(loading() && isVisible());
    controls_->refresh();
    // An error that comes or goes swaps the players for the placeholder and changes the label.
    // Otherwise the spoken value is compared with the last one, so changes that leave the words
    // the same are not announced.
    if (laidOutFailed_ != error.has_value()) {
        relayout();
        notifyAccessibility(false);
    } else if (const QString value = accessibleValue(); value != spokenValue_) {
        spokenValue_ = value;
        notifyAccessibility(true);
    }
}

// Input

void VideoComparisonView::press(QPointF location, int clicks) {
    if (clicks == 2) {
        // The first click of the pair may have begun a drag; dropping it keeps later moves from
        // panning the picture just zoomed.
        drag_.reset();
        toggleZoom(location);
        return;
    }
    // Near the divider a press takes hold of it and brings it to the pointer at once; elsewhere it
    // begins a pan from that point.
    if (state_.grabsDivider(location.x(), area_.width)) {
        drag_ = DividerDrag{};
        change(state_.moved(location.x(), area_.width));
    } else {
        drag_ = Pan{location};
    }
}

void VideoComparisonView::move(QPointF location) {
    if (!drag_) return;
    if (std::holds_alternative<DividerDrag>(*drag_)) {
        change(state_.moved(location.x(), area_.width));
        return;
    }
    const QPointF last = std::get<Pan>(*drag_).last;
    // The last point advances with each move, so only the difference is applied: from (100, 50) to
    // (104, 47) the pan is (4, -3).
    drag_ = Pan{location};
    change(state_.panned({location.x() - last.x(), location.y() - last.y()}));
}

void VideoComparisonView::release() { drag_.reset(); }

bool VideoComparisonView::scroll(QSizeF delta) {
    // Without a loupe there is nothing to pan, and false reports the scroll as unused.
    if (!state_.loupe) return false;
    change(state_.panned({delta.width(), delta.height()}));
    return true;
}

bool VideoComparisonView::key(ComparisonSurface::Key k) {
    using Key = ComparisonSurface::Key;
    switch (k) {
        case Key::escape:
            // Escape counts as used only when it ends a zoom; otherwise false leaves it to the
            // caller.
            if (!state_.loupe) return false;
            change(state_.zoomed(std::nullopt));
            return true;
        case Key::left: pair_->step(-1); return true;
        case Key::right: pair_->step(1); return true;
        case Key::space: togglePlayback(); return true;
        case Key::up:
        case Key::down: return false;
    }
    return false;
}

Qt::CursorShape VideoComparisonView::cursor(QPointF location) const {
    // The same test as in press and in the same order, so the pointer shows what a press there
    // would take hold of.
    if (state_.grabsDivider(location.x(), area_.width)) return Qt::SizeHorCursor;
    if (!state_.loupe) return Qt::ArrowCursor;
    if (drag_ && std::holds_alternative<Pan>(*drag_)) return Qt::ClosedHandCursor;
    return Qt::OpenHandCursor;
}

// A double click gives the point to zoom at. The button and the accessible action have no such
// point and pass none, which leaves the choice to the state.
void VideoComparisonView::toggleZoom(std::optional<QPointF> anchor) {
    std::optional<PointD> at;
    if (anchor) at = PointD{anchor->x(), anchor->y()};
    change(state_.togglingZoom(area_, videoSize(), at));
}

void VideoComparisonView::togglePlayback() {
    if (pair_->isPlaying())
        pair_->pause();
    else
        pair_->play();
}

void VideoComparisonView::adjust(bool increment) {
    change(state_.nudged(increment ? PreviewComparison::dividerStep : -PreviewComparison::dividerStep));
}

// Texts

QString VideoComparisonView::leftChipText() const {
    QString text = chromeText(Chrome::original);
    // The original is marked only when it is HDR, while the copy is marked either way once the
    // facts are known. Before that neither chip claims a range.
    if (facts_ && facts_->first.hdr) text += QStringLiteral(" · HDR");
    return text;
}

QString VideoComparisonView::rightChipText() const {
    QString text = QString::fromStdString(PreviewChoices::videoTitle());
    if (facts_) text += facts_->second.hdr ? QStringLiteral(" · HDR") : QStringLiteral(" · SDR");
    return text;
}

std::pair<Pill, Pill> VideoComparisonView::chips() const {
    // An area of 640 by 360 leaves the chips a row of 620 by 340, starting at (10, 10).
    const QRectF row = QRectF(0, 0, area_.width, area_.height).adjusted(chipInset, chipInset, -chipInset, -chipInset);
    return placePillRow(font(), row, leftChipText(), rightChipText());
}

QString VideoComparisonView::accessibleLabel() const {
    return chromeText(pair_->error() ? Chrome::videoUnavailable : Chrome::videoComparison);
}

// An error replaces the whole sentence. Otherwise the parts are joined as they are: only the
// divider's part gets its comma here, so the other phrases must bring their own separators.
QString VideoComparisonView::accessibleValue() const {
    if (pair_->error()) return QString::fromStdString(*pair_->error());
    const Language lang = language::current();
    std::string value;
    if (state_.mode == Mode::divider) {
        value = catalogue::text(Chrome::dividerValue, {PhraseArgument(state_.percent())}, lang) + ", ";
    } else {
        value = catalogue::text(Chrome::sideBySideSpoken, lang);
    }
    value += pair_->timeline().spoken(pair_->time(), lang);
    value += catalogue::text(pair_->isPlaying() ? Chrome::playing : Chrome::paused, lang);
    if (state_.loupe) value += catalogue::text(Chrome::dividerValueZoom, lang);
    return QString::fromStdString(value);
}

// The order is a contract with performAccessibleAction, which acts on the position in this list. A
// new action needs its case there, at the same index.
QStringList VideoComparisonView::accessibleActions() const {
    return {chromeText(pair_->isPlaying() ? Chrome::pause : Chrome::play), chromeText(Chrome::nextFrame),
            chromeText(Chrome::previousFrame), chromeText(state_.loupe ? Chrome::fit : Chrome::zoomTo100), increaseName(),
            decreaseName()};
}

void VideoComparisonView::performAccessibleAction(const QString& name) {
    // The list is built anew from the present state. If Play was offered but the video is already
    // playing, the name is no longer found, the index is -1 and nothing happens.
    const QStringList names = accessibleActions();
    switch (names.indexOf(name)) {
        case 0: return togglePlayback();
        case 1: return pair_->step(1);
        case 2: return pair_->step(-1);
        case 3: return toggleZoom(std::nullopt);
        case 4: return adjust(true);
        case 5: return adjust(false);
        default: return;
    }
}

void VideoComparisonView::notifyAccessibility(bool valueOnly) {
    if (!row_ || !QAccessible::isActive()) return;
    // The number carries only the divider's percent. Time, playback and zoom are in the words, so
    // a description change is sent with it.
    QAccessibleValueChangeEvent value(row_, static_cast<int>(state_.percent()));
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent words(row_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&words);
    if (valueOnly) return;
    QAccessibleEvent name(row_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
}

// The facts

void VideoComparisonView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window returns, and must
    // not count as a new showing. hideEvent makes the same distinction, so minimising does not end
    // the session.
    if (event->spontaneous()) return;
    startFacts();
    refresh();
}

void VideoComparisonView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // Gone from the screen: the facts task is given up and the players stop for good.
    cancelFacts();
    pair_->stop();
    // Makes the stop final: on a later show startFacts returns at once and refresh no longer parks
    // a frame.
    stopped_ = true;
    overlay_->setSpinning(false);
}

// The reading itself is not interrupted; its answers are ignored. With run 1 under way the counter
// goes to 2, and a reply that carries 1 no longer matches.
void VideoComparisonView::cancelFacts() {
    ++factsRun_;
    factsActive_ = false;
}

void VideoComparisonView::startFacts() {
    if (facts_ || stopped_) return;
    const uint64_t run = ++factsRun_;
    factsActive_ = true;
    QPointer<VideoComparisonView> self(this);
    // Both files are read at once, off this thread; the answers come back here in the original's order.
    QFuture<std::optional<VideoFacts>> copy = VideoPair::loadFacts(copy_);
    // The replies run in the application object's context, not the view's, so they can arrive
    // after the view is gone. Each one must pass this test before it touches the view.
    auto live = [self, run] { return self && self->factsActive_ && self->factsRun_ == run; };
    VideoPair::loadFacts(original_).then(qApp, [self, live, copy](std::optional<VideoFacts> original) mutable {
        if (!live()) return;
        if (!original) return self->factsMissing();
        // The copy's answer is looked at only after the original's, so a missing original is
        // reported once and the copy is then not considered.
        copy.then(qApp, [self, live, original](std::optional<VideoFacts> copied) {
            if (!live()) return;
            if (!copied) return self->factsMissing();
            self->storeFacts(*original, *copied);
        });
    });
}

void VideoComparisonView::factsMissing() {
    factsActive_ = false;
    // A sentence the pair set first (the original cannot be opened) stays.
    if (!pair_->error()) pair_->fail(catalogue::text(Chrome::videoCouldNotRead, language::current()));
}

void VideoComparisonView::storeFacts(const VideoFacts& original, const VideoFacts& copy) {
    factsActive_ = false;
    // Stored first, because the layout and the chip texts below read the facts from here.
    facts_ = std::pair(original, copy);
    pair_->setClock(VideoPairClock(original.startSeconds, copy.startSeconds));
    // The shorter length counts, so both videos have a picture at each position: 12.0 and 11.8
    // seconds give 11.8. Frame steps follow the copy's rate.
    pair_->setTimeline(VideoTimeline(std::min(original.seconds, copy.seconds), copy.fps));
    // Comes after clock and timeline, which the step relies on. If a player is not ready yet,
    // parked_ stays false and refresh does this later.
    if (pair_->isReady()) {
        parked_ = true;
        pair_->step(0);
    }
    factsTable_->fill(original, copy);
    // The area takes the original's shape and the chips their marks.
    relayout();
    refresh();
    // Sent last, so a listener finds the table, layout and timeline already up to date.
    emit factsStored();
}

}  // namespace zendry
