/*
 * Builds the row of playback controls and keeps it in step with the pair. What the user does
 * leaves through the connections made in the constructor: stepping, scrubbing and the sound choice
 * go to the pair, play and the layout choice to the view. State comes back through refresh() and
 * showMode(), which set the controls in ways that do not set off those same handlers. The play
 * button has no tooltip or accessible name until the first refresh().
 */
#include "app/video/VideoControlBar.hpp"
#include "app/common/ChromeText.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "app/video/VideoComparisonView.hpp"
#include "app/video/VideoGlyphs.hpp"
#include "app/video/VideoPair.hpp"
#include "app/video/VideoTextStyle.hpp"
#include "core/text/Chrome.hpp"
#include "core/video/VideoTimeline.hpp"

namespace zendry {

using namespace videotext;
using Mode = VideoComparisonLayout::Mode;

VideoTimelineSlider::VideoTimelineSlider(const VideoPair* pair, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), pair_(pair) {}

// The widgets are children of the view, directly or through the picker, and the view is this
// object's parent too, so the view deletes them all. The pair is only pointed to and has to
// outlive any click handled here.
VideoControlBar::VideoControlBar(VideoComparisonView* view, VideoPair* pair, QBoxLayout* column)
    : QObject(view), view_(view), pair_(pair) {
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    // Read once, so the two step icons keep this colour; refresh() reads the palette again when it
    // redraws the play icon.
    const QColor ink = view->palette().color(QPalette::ButtonText);
    auto button = [&](const QPainterPath& glyph, QSize size) {
        auto* b = new QToolButton(view);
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
    connect(play_, &QToolButton::clicked, this, [this] { view_->togglePlayback(); });
    next_ = button(videoglyphs::nextFrame(), QSize(14, 14));
    next_->setToolTip(chromeText(Chrome::nextFrameHelp));
    next_->setAccessibleName(chromeText(Chrome::nextFrame));
    connect(next_, &QToolButton::clicked, this, [this] { pair_->step(1); });

    slider_ = new VideoTimelineSlider(pair_, view);
    slider_->setAccessibleName(chromeText(Chrome::position));
    slider_->setFocusPolicy(Qt::TabFocus);
    // The slider counts milliseconds: an arrow key moves 0.1 s, a page step 1 s.
    slider_->setSingleStep(100);
    slider_->setPageStep(1000);
    // Only what the user does scrubs; the periodic setValue does not.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { pair_->scrub(value / 1000.0); });
    // This signal comes before value() changes, so the new place is read from sliderPosition().
    // SliderMove is left out because a drag already scrubs through sliderMoved.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
        pair_->scrub(slider_->sliderPosition() / 1000.0);
        // A keyboard or page step is whole at once: it ends on an exact frame like a release.
        if (!slider_->isSliderDown()) pair_->endScrubbing();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { pair_->endScrubbing(); });

    time_ = plainLabel(QString(), view);
    time_->setFont(fixedCaption(view->font()));
    setSecondary(time_);

    auto* picker = new QWidget(view);
    picker->setAccessibleName(chromeText(Chrome::comparisonLayout));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    modes_ = new QButtonGroup(picker);
    // Checking one button unchecks the other, so showMode() only has to check the right one.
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
    // setChecked() does not emit clicked, so showMode() never leads back into setMode().
    connect(dividerMode_, &QToolButton::clicked, this, [this] { view_->setMode(Mode::divider); });
    connect(sideBySideMode_, &QToolButton::clicked, this, [this] { view_->setMode(Mode::sideBySide); });

    sound_ = new QComboBox(view);
    sound_->addItem(chromeText(Chrome::soundOriginal));
    sound_->addItem(chromeText(Chrome::soundCopy));
    sound_->setToolTip(chromeText(Chrome::soundHelp));
    sound_->setAccessibleName(chromeText(Chrome::soundFrom));
    sound_->setFocusPolicy(Qt::TabFocus);
    // The index follows the order of addItem above: 0 is the original, 1 the copy.
    // setCurrentIndex() in refresh() does not emit activated, so showing the choice does not set
    // it again.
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

void VideoControlBar::refresh() {
    const VideoPair& p = *pair_;
    const bool usable = p.isReady() && p.timeline().duration > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{previous_, play_, next_, slider_}) w->setEnabled(usable);
    // The periodic update changes the time twenty times a second; the button only with the state.
    if (const bool playing = p.isPlaying(); shownPlaying_ != playing) {
        // shownPlaying_ starts empty and so differs from both true and false: the first refresh()
        // always fills in icon, tooltip and name.
        shownPlaying_ = playing;
        play_->setIcon(videoglyphs::icon(playing ? videoglyphs::pause() : videoglyphs::play(),
                                         view_->palette().color(QPalette::ButtonText), play_->iconSize()));
        play_->setToolTip(chromeText(playing ? Chrome::pauseHelp : Chrome::playHelp));
        play_->setAccessibleName(chromeText(playing ? Chrome::pause : Chrome::play));
    }
    // At least 0.1 s, so the range is never empty: a duration of 0 gives 100, one of 12.5 s gives
    // 12500. The range is set before the value, which the slider would otherwise cut to the old
    // maximum.
    const int maximum = static_cast<int>(std::lround(std::max(0.1, p.timeline().duration) * 1000));
    if (slider_->maximum() != maximum || slider_->minimum() != 0) slider_->setRange(0, maximum);
    // Setting the value while the user holds the handle would count as a move of theirs.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        // A time that is not finite puts the handle at 0, since lround has no usable result for
        // it.
        slider_->setValue(static_cast<int>(std::lround(std::isfinite(p.time()) ? p.time() * 1000 : 0)));
    }
    // Outside the check above, so the label follows the pair's time even while the handle is held.
    time_->setText(timeText());
    sound_->setCurrentIndex(p.soundFromCopy() ? 1 : 0);
}

void VideoControlBar::showMode(Mode mode) { (mode == Mode::divider ? dividerMode_ : sideBySideMode_)->setChecked(true); }

QString VideoControlBar::timeText() const {
    return QString::fromStdString(VideoTimeline::label(pair_->time()) + " / " + VideoTimeline::label(pair_->timeline().duration));
}

}  // namespace zendry
