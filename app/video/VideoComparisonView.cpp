#include "app/video/VideoComparisonView.hpp"
#include "app/shell/ChromeText.hpp"
#include "app/shell/SpokenText.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/compare/ComparePainting.hpp"
#include "app/video/VideoGlyphs.hpp"
#include "app/video/VideoPair.hpp"
#include "app/video/VideoPlayersView.hpp"
#include "app/whatsnew/SheetStyle.hpp"
#include "core/presentation/PreviewChoices.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/video/VideoTimeline.hpp"

namespace zendry {

namespace fs = std::filesystem;

namespace {

constexpr double adjustStep = 0.05;
constexpr double chipInset = 10;

// The main window's type sizes, relative to the desktop's own font.
enum class TextStyle { caption, callout, body, title3 };

QFont styled(QFont font, TextStyle style, QFont::Weight weight = QFont::Normal) {
    double factor = 1.0;
    switch (style) {
        case TextStyle::caption: factor = 0.85; break;
        case TextStyle::callout: factor = 0.94; break;
        case TextStyle::body: factor = 1.0; break;
        case TextStyle::title3: factor = 1.25; break;
    }
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Digits of equal width in the window's own caption font, not a typewriter face: the desktop's sans fonts
// (DejaVu, Noto, Cantarell) draw their digits tabular by default, and Qt 6.4 has no font-feature switch.
QFont fixedCaption(const QFont& base) { return styled(base, TextStyle::caption); }

// The secondary role, not a colour taken now: it follows the palette when the appearance changes.
void setSecondary(QLabel* label) { label->setForegroundRole(QPalette::PlaceholderText); }

// Runtime text (file facts, sentences, titles) on one line, centred on its row.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    return sheetstyle::plainLabel(text, parent, false, Qt::AlignLeft | Qt::AlignVCenter);
}

// A whole number of points, for widget geometry.
int points(double value) { return static_cast<int>(std::floor(value)); }

}  // namespace

// The layers drawn over the players: the loading indicator, the title chips, the divider and the frame.
class VideoComparisonView::Overlay : public QWidget {
public:
    explicit Overlay(VideoComparisonView* view, QWidget* parent) : QWidget(parent), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        view_->paintOverlay(painter);
    }

private:
    VideoComparisonView* view_;
};

// Accessibility

namespace {

QString increaseName() { return QAccessibleActionInterface::increaseAction(); }
QString decreaseName() { return QAccessibleActionInterface::decreaseAction(); }

// The comparison row is one adjustable element: its value is the divider's whole percent as a number,
// and the spoken words ("50 percent original, 0:03 of 1:20, paused") in the description and the text.
class ComparisonRowAccessible final : public QAccessibleWidget, public QAccessibleValueInterface, public SpokenText {
public:
    explicit ComparisonRowAccessible(VideoComparisonRow* row) : QAccessibleWidget(row, QAccessible::Slider) {}
    VideoComparisonView* view() const { return static_cast<VideoComparisonRow*>(widget())->view(); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return view()->accessibleLabel();
        if (t == QAccessible::Value || t == QAccessible::Description) return view()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QString spokenText() const override { return view()->accessibleValue(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return static_cast<int>(view()->fraction() * 100); }
    void setCurrentValue(const QVariant& value) override {
        if (view()->mode() == VideoComparisonView::Mode::divider) view()->setFraction(value.toDouble() / 100);
    }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 5; }
    QStringList actionNames() const override { return view()->accessibleActions(); }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override { view()->performAccessibleAction(name); }
};

class FactsRowAccessible final : public QAccessibleWidget {
public:
    explicit FactsRowAccessible(VideoFactsRow* row) : QAccessibleWidget(row, QAccessible::StaticText) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<VideoFactsRow*>(widget())->accessibleLabel();
        return QAccessibleWidget::text(t);
    }
};

// The timeline reads as its spoken position ("0:05 of 1:23"), not as milliseconds.
class TimelineAccessible final : public QAccessibleWidget {
public:
    explicit TimelineAccessible(VideoTimelineSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            const VideoPair& pair = static_cast<VideoTimelineSlider*>(widget())->view()->pair();
            return QString::fromStdString(pair.timeline().spoken(pair.time(), language::current()));
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* videoAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("zendry::VideoComparisonRow"))
        return new ComparisonRowAccessible(static_cast<VideoComparisonRow*>(object));
    if (className == QLatin1String("zendry::VideoFactsRow"))
        return new FactsRowAccessible(static_cast<VideoFactsRow*>(object));
    if (className == QLatin1String("zendry::VideoTimelineSlider"))
        return new TimelineAccessible(static_cast<VideoTimelineSlider*>(object));
    return nullptr;
}

void installVideoAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(videoAccessibleFactory); });
}

}  // namespace

VideoComparisonRow::VideoComparisonRow(VideoComparisonView* view) : QWidget(view), view_(view) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 90);
}

void VideoComparisonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->relayout();
}

VideoFactsRow::VideoFactsRow(VideoFactsComparison::Line line, QWidget* parent) : QWidget(parent), line_(std::move(line)) {
    auto* cells = new QHBoxLayout(this);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(18);
    QLabel* label = plainLabel(QString::fromStdString(line_.label), this);
    label->setFont(styled(font(), TextStyle::caption));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSecondary(label);
    QLabel* original = plainLabel(QString::fromStdString(line_.original), this);
    QLabel* copy = plainLabel(QString::fromStdString(line_.copy), this);
    original->setFont(fixedCaption(font()));
    QFont copyFont = fixedCaption(font());
    if (line_.changed()) copyFont.setWeight(QFont::DemiBold);
    copy->setFont(copyFont);
    for (QLabel* cell : {label, original, copy}) {
        cells->addWidget(cell);
        cells_.push_back(cell);
    }
    cells->addStretch(1);
}

QString VideoFactsRow::accessibleLabel() const {
    const Language lang = language::current();
    std::string label =
        catalogue::text(Chrome::factLine, {PhraseArgument(line_.label), PhraseArgument(line_.original), PhraseArgument(line_.copy)}, lang);
    if (line_.changed()) label += catalogue::text(Chrome::factChanged, lang);
    return QString::fromStdString(label);
}

VideoTimelineSlider::VideoTimelineSlider(VideoComparisonView* view) : QSlider(Qt::Horizontal, view), view_(view) {}

// The view

VideoComparisonView::VideoComparisonView(fs::path original, fs::path copy, QWidget* parent)
    : QWidget(parent), original_(std::move(original)), copy_(std::move(copy)),
      pair_(std::make_unique<VideoPair>(original_, copy_)) {
    installVideoAccessibility();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    // 1. The comparison row and its area, back to front.
    row_ = new VideoComparisonRow(this);
    areaWidget_ = new QWidget(row_);
    players_ = new VideoPlayersView(pair_.get(), areaWidget_);
    overlay_ = new Overlay(this, areaWidget_);
    surface_ = new ComparisonSurface(ComparisonSurface::forwardingTo(this), areaWidget_);
    zoomButton_ = new QPushButton(areaWidget_);
    zoomButton_->setObjectName("videoZoomButton");
    zoomButton_->setFlat(true);
    zoomButton_->setCursor(Qt::ArrowCursor);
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
    column_->addWidget(row_, 1);

    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerPhase_ = (spinnerPhase_ + 1) % 12;
        overlay_->update();
    });

    // 2. The control bar.
    buildControls(column_);

    // 3. The facts block comes with the facts.
    factsBlock_ = new QWidget(this);
    factsBlock_->hide();
    column_->addWidget(factsBlock_);

    connect(pair_.get(), &VideoPair::changed, this, &VideoComparisonView::refresh);
    refresh();
}

VideoComparisonView::~VideoComparisonView() {
    cancelFacts();
    pair_->stop();
    // The widgets that draw the pair go before it.
    delete row_;
    row_ = nullptr;
}

void VideoComparisonView::buildControls(QVBoxLayout* column) {
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    const QColor ink = palette().color(QPalette::ButtonText);
    auto button = [&](const QPainterPath& glyph, QSize size) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::TabFocus);
        b->setIconSize(size);
        b->setIcon(videoglyphs::icon(glyph, ink, size));
        return b;
    };
    previous_ = button(videoglyphs::previousFrame(), QSize(14, 14));
    previous_->setToolTip(chromeText(Chrome::previousFrameHelp));
    previous_->setAccessibleName(chromeText(Chrome::previousFrame));
    connect(previous_, &QToolButton::clicked, this, [this] { pair_->step(-1); });
    // The play glyph's frame is wider than the others, so the bar does not move when it turns to pause.
    play_ = button(videoglyphs::play(), QSize(18, 14));
    connect(play_, &QToolButton::clicked, this, [this] { togglePlayback(); });
    next_ = button(videoglyphs::nextFrame(), QSize(14, 14));
    next_->setToolTip(chromeText(Chrome::nextFrameHelp));
    next_->setAccessibleName(chromeText(Chrome::nextFrame));
    connect(next_, &QToolButton::clicked, this, [this] { pair_->step(1); });

    slider_ = new VideoTimelineSlider(this);
    slider_->setAccessibleName(chromeText(Chrome::position));
    slider_->setFocusPolicy(Qt::TabFocus);
    slider_->setSingleStep(100);
    slider_->setPageStep(1000);
    // Only what the user does scrubs; the periodic setValue does not.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { pair_->scrub(value / 1000.0); });
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
        pair_->scrub(slider_->sliderPosition() / 1000.0);
        // A keyboard or page step is whole at once: it ends on an exact frame like a release.
        if (!slider_->isSliderDown()) pair_->endScrubbing();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { pair_->endScrubbing(); });

    time_ = plainLabel(QString(), this);
    time_->setFont(fixedCaption(font()));
    setSecondary(time_);

    auto* picker = new QWidget(this);
    picker->setAccessibleName(chromeText(Chrome::comparisonLayout));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    modes_ = new QButtonGroup(picker);
    modes_->setExclusive(true);
    dividerMode_ = new QToolButton(picker);
    dividerMode_->setText(chromeText(Chrome::dividerMode));
    sideBySideMode_ = new QToolButton(picker);
    sideBySideMode_->setText(chromeText(Chrome::sideBySideMode));
    for (QToolButton* b : {dividerMode_, sideBySideMode_}) {
        b->setCheckable(true);
        // A framed pair of buttons: flat, "Side by side" read as plain text.
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::TabFocus);
        modes_->addButton(b);
        pickerRow->addWidget(b);
    }
    dividerMode_->setChecked(true);
    connect(dividerMode_, &QToolButton::clicked, this, [this] { setMode(Mode::divider); });
    connect(sideBySideMode_, &QToolButton::clicked, this, [this] { setMode(Mode::sideBySide); });

    sound_ = new QComboBox(this);
    sound_->addItem(chromeText(Chrome::soundOriginal));
    sound_->addItem(chromeText(Chrome::soundCopy));
    sound_->setToolTip(chromeText(Chrome::soundHelp));
    sound_->setAccessibleName(chromeText(Chrome::soundFrom));
    sound_->setFocusPolicy(Qt::TabFocus);
    connect(sound_, &QComboBox::activated, this, [this](int index) { pair_->setSoundFromCopy(index == 1); });

    bar->addWidget(previous_);
    bar->addWidget(play_);
    bar->addWidget(next_);
    bar->addWidget(slider_, 1);
    bar->addWidget(time_);
    bar->addWidget(picker);
    bar->addWidget(sound_);
    column->addLayout(bar);
}

// State

SizeD VideoComparisonView::videoSize() const {
    if (!facts_) return {16, 9};
    return facts_->first.displaySize();
}

VideoComparisonLayout VideoComparisonView::layout() const {
    return VideoComparisonLayout::make(mode_, area_, videoSize(), fraction_, loupe_);
}

VideoComparisonView::ZoomFrame VideoComparisonView::zoomFrame() const {
    return {VideoComparisonLayout::viewport(mode_, area_), videoSize()};
}

bool VideoComparisonView::loading() const { return !facts_ && !pair_->error(); }

void VideoComparisonView::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // Every change of layout ends the 1:1 zoom.
    loupe_.reset();
    relayout();
    notifyAccessibility(true);
}

void VideoComparisonView::changeLoupe(std::optional<Loupe> loupe) {
    if (loupe == loupe_) return;
    const bool toggled = loupe.has_value() != loupe_.has_value();
    loupe_ = std::move(loupe);
    relayout();
    if (toggled) notifyAccessibility(false);
}

void VideoComparisonView::setFraction(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_) return;
    fraction_ = fraction;
    relayout();
    notifyAccessibility(true);
}

void VideoComparisonView::relayout() {
    if (!row_) return;
    const QSize available = row_->size();
    const SizeD room{static_cast<double>(available.width()), static_cast<double>(available.height())};
    area_ = mode_ == Mode::divider ? VideoComparisonLayout::fitted(videoSize(), room)
                                   : SizeD{std::floor(room.width), std::floor(room.height)};
    const int w = points(area_.width), h = points(area_.height);
    areaWidget_->setGeometry((available.width() - w) / 2, (available.height() - h) / 2, w, h);
    if (maskSize_ != QSize(w, h)) {
        maskSize_ = QSize(w, h);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, w, h), cornerRadius, cornerRadius);
        areaWidget_->setMask(w > 0 && h > 0 ? QRegion(rounded.toFillPolygon().toPolygon()) : QRegion());
    }

    // The loupe follows the zoom frame once there is one to follow.
    const ZoomFrame frame = zoomFrame();
    if (zoomFrame_ && !(*zoomFrame_ == frame) && loupe_ &&
        (!(loupe_->viewport == frame.area) || !(loupe_->imageSize == frame.pixels)))
        loupe_ = loupe_->resized(frame.pixels, frame.area);
    zoomFrame_ = frame;

    // Back to front: players, overlay, surface, zoom button; while failed only the placeholder.
    const bool failed = pair_->error().has_value();
    laidOutFailed_ = failed;
    const QRect whole(0, 0, w, h);
    for (QWidget* layer : std::initializer_list<QWidget*>{players_, overlay_, surface_, placeholder_}) layer->setGeometry(whole);
    players_->setVisible(!failed);
    surface_->setVisible(!failed);
    zoomButton_->setVisible(!failed);
    placeholder_->setVisible(failed);
    if (!failed) {
        players_->setPlacement(layout());
        zoomButton_->setText(chromeText(loupe_ ? Chrome::fit : Chrome::zoom100Button));
        zoomButton_->setToolTip(chromeText(loupe_ ? Chrome::fitPictureHelp : Chrome::zoomHelpVideo));
        zoomButton_->setAccessibleName(chromeText(loupe_ ? Chrome::fit : Chrome::zoomTo100));
        zoomButton_->adjustSize();
        const QSize b = zoomButton_->sizeHint();
        zoomButton_->setGeometry(w - 10 - b.width(), h - 10 - b.height(), b.width(), b.height());
    }
    overlay_->update();
}

void VideoComparisonView::refresh() {
    if (!placeholderSentence_) return;
    const std::optional<std::string>& error = pair_->error();
    placeholderSentence_->setText(error ? QString::fromStdString(*error) : QString());
    // The facts may be in before both players are: the first frame is parked once both are.
    if (facts_ && !parked_ && pair_->isReady() && !stopped_) {
        parked_ = true;
        pair_->step(0);
    }
    const bool spin = loading() && isVisible();
    if (spin != spinner_->isActive()) spin ? spinner_->start() : spinner_->stop();
    refreshControls();
    if (laidOutFailed_ != error.has_value()) {
        relayout();
        notifyAccessibility(false);
    } else if (const QString value = accessibleValue(); value != spokenValue_) {
        spokenValue_ = value;
        notifyAccessibility(true);
    }
}

void VideoComparisonView::refreshControls() {
    const VideoPair& p = *pair_;
    const bool usable = p.isReady() && p.timeline().duration > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{previous_, play_, next_, slider_}) w->setEnabled(usable);
    // The periodic update changes the time twenty times a second; the button only with the state.
    if (const bool playing = p.isPlaying(); shownPlaying_ != playing) {
        shownPlaying_ = playing;
        play_->setIcon(videoglyphs::icon(playing ? videoglyphs::pause() : videoglyphs::play(),
                                         palette().color(QPalette::ButtonText), play_->iconSize()));
        play_->setToolTip(chromeText(playing ? Chrome::pauseHelp : Chrome::playHelp));
        play_->setAccessibleName(chromeText(playing ? Chrome::pause : Chrome::play));
    }
    const int maximum = static_cast<int>(std::lround(std::max(0.1, p.timeline().duration) * 1000));
    if (slider_->maximum() != maximum || slider_->minimum() != 0) slider_->setRange(0, maximum);
    // Setting the value while the user holds the handle would count as a move of theirs.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(std::isfinite(p.time()) ? p.time() * 1000 : 0)));
    }
    time_->setText(timeText());
    sound_->setCurrentIndex(p.soundFromCopy() ? 1 : 0);
}

QString VideoComparisonView::timeText() const {
    return QString::fromStdString(VideoTimeline::label(pair_->time()) + " / " +
                                  VideoTimeline::label(pair_->timeline().duration));
}

// Input

double VideoComparisonView::fractionAt(QPointF location) const {
    if (!(area_.width > 0)) return 0.5;
    return std::clamp(location.x() / area_.width, 0.0, 1.0);
}

bool VideoComparisonView::nearDivider(QPointF location) const {
    return mode_ == Mode::divider && (!loupe_ || std::abs(location.x() - area_.width * fraction_) <= dividerGrip);
}

void VideoComparisonView::press(QPointF location, int clicks) {
    if (clicks == 2) {
        drag_.reset();
        toggleZoom(location);
        return;
    }
    if (nearDivider(location)) {
        drag_ = DividerDrag{};
        setFraction(fractionAt(location));
    } else {
        drag_ = Pan{location};
    }
}

void VideoComparisonView::move(QPointF location) {
    if (!drag_) return;
    if (std::holds_alternative<DividerDrag>(*drag_)) {
        setFraction(fractionAt(location));
        return;
    }
    const QPointF last = std::get<Pan>(*drag_).last;
    drag_ = Pan{location};
    if (loupe_)
        changeLoupe(Loupe::make(loupe_->imageSize, loupe_->viewport,
                                {loupe_->origin.x - (location.x() - last.x()), loupe_->origin.y - (location.y() - last.y())}));
}

void VideoComparisonView::release() { drag_.reset(); }

bool VideoComparisonView::scroll(QSizeF delta) {
    if (!loupe_) return false;
    changeLoupe(Loupe::make(loupe_->imageSize, loupe_->viewport,
                            {loupe_->origin.x - delta.width(), loupe_->origin.y - delta.height()}));
    return true;
}

bool VideoComparisonView::key(ComparisonSurface::Key k) {
    using Key = ComparisonSurface::Key;
    switch (k) {
        case Key::escape:
            if (!loupe_) return false;
            changeLoupe(std::nullopt);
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
    if (nearDivider(location)) return Qt::SizeHorCursor;
    if (!loupe_) return Qt::ArrowCursor;
    if (drag_ && std::holds_alternative<Pan>(*drag_)) return Qt::ClosedHandCursor;
    return Qt::OpenHandCursor;
}

void VideoComparisonView::toggleZoom(std::optional<QPointF> anchor) {
    if (loupe_) return changeLoupe(std::nullopt);
    const SizeD viewport = VideoComparisonLayout::viewport(mode_, area_);
    const VideoComparisonLayout::Rect picture = layout().original.picture;
    QPointF a = anchor.value_or(QPointF(picture.x + picture.width * 0.5, picture.y + picture.height * 0.5));
    // Side by side, a point over the copy zooms the same place of the original.
    if (mode_ == Mode::sideBySide && viewport.width <= a.x()) a.rx() -= area_.width - viewport.width;
    const SizeD video = videoSize();
    const double scale = picture.width > 0 ? video.width / picture.width : 1;
    const QPointF pixel(scale * (a.x() - picture.x), scale * (a.y() - picture.y));
    changeLoupe(Loupe::make(video, viewport, {pixel.x() - a.x(), pixel.y() - a.y()}));
}

void VideoComparisonView::togglePlayback() {
    if (pair_->isPlaying())
        pair_->pause();
    else
        pair_->play();
}

void VideoComparisonView::adjust(bool increment) {
    if (mode_ != Mode::divider) return;
    setFraction(fraction_ + (increment ? adjustStep : -adjustStep));
}

// Texts

QString VideoComparisonView::leftChipText() const {
    QString text = chromeText(Chrome::original);
    if (facts_ && facts_->first.hdr) text += QStringLiteral(" · HDR");
    return text;
}

QString VideoComparisonView::rightChipText() const {
    QString text = QString::fromStdString(PreviewChoices::videoTitle());
    if (facts_) text += facts_->second.hdr ? QStringLiteral(" · HDR") : QStringLiteral(" · SDR");
    return text;
}

bool VideoComparisonView::showsLeftChip() const { return mode_ == Mode::sideBySide || fraction_ > 0.08; }
bool VideoComparisonView::showsRightChip() const { return mode_ == Mode::sideBySide || fraction_ < 0.92; }

QString VideoComparisonView::accessibleLabel() const {
    return chromeText(pair_->error() ? Chrome::videoUnavailable : Chrome::videoComparison);
}

QString VideoComparisonView::accessibleValue() const {
    if (pair_->error()) return QString::fromStdString(*pair_->error());
    const Language lang = language::current();
    std::string value;
    if (mode_ == Mode::divider) {
        const auto percent = static_cast<int64_t>(fraction_ * 100);  // truncated towards zero
        value = catalogue::text(Chrome::dividerValue, {PhraseArgument(percent)}, lang) + ", ";
    } else {
        value = catalogue::text(Chrome::sideBySideSpoken, lang);
    }
    value += pair_->timeline().spoken(pair_->time(), lang);
    value += catalogue::text(pair_->isPlaying() ? Chrome::playing : Chrome::paused, lang);
    if (loupe_) value += catalogue::text(Chrome::dividerValueZoom, lang);
    return QString::fromStdString(value);
}

QStringList VideoComparisonView::accessibleActions() const {
    return {chromeText(pair_->isPlaying() ? Chrome::pause : Chrome::play), chromeText(Chrome::nextFrame),
            chromeText(Chrome::previousFrame), chromeText(loupe_ ? Chrome::fit : Chrome::zoomTo100), increaseName(),
            decreaseName()};
}

void VideoComparisonView::performAccessibleAction(const QString& name) {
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
    QAccessibleValueChangeEvent value(row_, static_cast<int>(fraction_ * 100));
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
    stopped_ = true;
    spinner_->stop();
}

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
    auto live = [self, run] { return self && self->factsActive_ && self->factsRun_ == run; };
    VideoPair::loadFacts(original_).then(qApp, [self, live, copy](std::optional<VideoFacts> original) mutable {
        if (!live()) return;
        if (!original) return self->factsMissing();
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
    facts_ = std::pair(original, copy);
    pair_->setClock(VideoPairClock(original.startSeconds, copy.startSeconds));
    pair_->setTimeline(VideoTimeline(std::min(original.seconds, copy.seconds), copy.fps));
    if (pair_->isReady()) {
        parked_ = true;
        pair_->step(0);
    }
    buildFactsTable();
    // The area takes the original's shape and the chips their marks.
    relayout();
    refresh();
    emit factsStored();
}

void VideoComparisonView::buildFactsTable() {
    const VideoFactsComparison table =
        VideoFactsComparison::make(facts_->first, facts_->second, false, language::current());
    auto* block = new QVBoxLayout(factsBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    auto* grid = new QVBoxLayout;
    grid->setSpacing(3);
    // The header: an empty cell over the labels, then the two files' titles.
    auto* header = new QWidget(factsBlock_);
    auto* headerCells = new QHBoxLayout(header);
    headerCells->setContentsMargins(0, 0, 0, 0);
    headerCells->setSpacing(18);
    std::vector<QLabel*> headerLabels{new QLabel(header), plainLabel(chromeText(Chrome::original), header),
                                      plainLabel(QString::fromStdString(PreviewChoices::videoTitle()), header)};
    for (QLabel* l : headerLabels) {
        l->setFont(styled(font(), TextStyle::caption, QFont::DemiBold));
        headerCells->addWidget(l);
    }
    headerCells->addStretch(1);
    grid->addWidget(header);
    std::vector<std::vector<QLabel*>> columns(3);
    for (size_t i = 0; i < 3; ++i) columns[i].push_back(headerLabels[i]);
    for (const VideoFactsComparison::Line& line : table.lines) {
        auto* row = new VideoFactsRow(line, factsBlock_);
        factsRows_.push_back(row);
        grid->addWidget(row);
        for (size_t i = 0; i < 3; ++i) columns[i].push_back(row->cells()[i]);
    }
    // One width per column, so the rows line up as a grid.
    for (auto& cells : columns) {
        int widest = 0;
        for (QLabel* cell : cells) widest = std::max(widest, cell->sizeHint().width());
        for (QLabel* cell : cells) cell->setFixedWidth(widest);
    }
    block->addLayout(grid);
    if (table.hdrNote) {
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        auto* sun = new QLabel(factsBlock_);
        sun->setPixmap(videoglyphs::icon(videoglyphs::sun(), palette().color(QPalette::PlaceholderText), QSize(14, 14))
                           .pixmap(14, 14));
        hdrNote_ = plainLabel(QString::fromStdString(*table.hdrNote), factsBlock_);
        hdrNote_->setFont(styled(font(), TextStyle::caption));
        hdrNote_->setWordWrap(true);
        setSecondary(hdrNote_);
        note->addWidget(sun, 0, Qt::AlignTop);
        note->addWidget(hdrNote_, 1);
        block->addLayout(note);
    }
    factsBlock_->show();
}

// Painting

void VideoComparisonView::paintOverlay(QPainter& painter) {
    const QRectF whole(0, 0, area_.width, area_.height);
    if (whole.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool failed = pair_->error().has_value();
    if (!failed) {
        if (!facts_) {
            // A small white spinner over "Loading video…".
            QFont caption = styled(font(), TextStyle::caption);
            const QFontMetricsF metrics(caption);
            const QPointF centre = whole.center() - QPointF(0, metrics.height() * 0.5 + 4);
            for (int i = 0; i < 12; ++i) {
                const int age = (spinnerPhase_ - i + 12) % 12;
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
        const QRectF chips = whole.adjusted(chipInset, chipInset, -chipInset, -chipInset);
        if (showsLeftChip()) drawPill(painter, leftChipText(), chips.topLeft(), Qt::AlignLeft);
        if (showsRightChip()) drawPill(painter, rightChipText(), chips.topRight(), Qt::AlignRight);
        if (mode_ == Mode::divider) {
            const double left = area_.width * fraction_ - 1;
            painter.setPen(Qt::NoPen);
            // The shadow (black 0.35, 2 points) as fading strips either side of the bar.
            for (int spread = 2; spread >= 1; --spread) {
                painter.setBrush(QColor(0, 0, 0, spread == 2 ? 30 : 60));
                painter.drawRect(QRectF(left - spread, 0, 2 + 2 * spread, area_.height));
            }
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(left, 0, 2, area_.height));
            // The handle, 26 points: a white plate with a dark arrow, over its own shadow.
            const double side = 26;
            const QRectF handle(left + 1 - side / 2, area_.height / 2 - side / 2, side, side);
            painter.save();
            painter.translate(handle.topLeft());
            painter.scale(side, side);
            painter.setBrush(QColor(0, 0, 0, 40));
            painter.drawEllipse(QPointF(0.5, 0.5), 0.5, 0.5);
            painter.fillPath(videoglyphs::handlePlate(), Qt::white);
            painter.fillPath(videoglyphs::handleArrows(), QColor(0, 0, 0, 153));
            painter.restore();
        }
    }
    drawFrameBorder(painter, whole, palette().color(QPalette::WindowText));
}

}  // namespace zendry
