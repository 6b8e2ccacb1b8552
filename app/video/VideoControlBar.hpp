#pragma once

#include <QObject>
#include <QSlider>
#include <QString>

#include <optional>

#include "core/video/VideoComparisonLayout.hpp"

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QToolButton;

namespace zendry {

class VideoComparisonView;
class VideoPair;

// The timeline: milliseconds of the shared position. Read aloud as the spoken position.
class VideoTimelineSlider : public QSlider {
    Q_OBJECT
public:
    VideoTimelineSlider(const VideoPair* pair, QWidget* parent);
    const VideoPair& pair() const { return *pair_; }

private:
    const VideoPair* pair_;
};

// The control bar under the comparison: a frame back, play or pause, a frame on, the timeline with the
// time, the layout picker and the sound picker, in one row. The controls are the view's own children;
// the bar makes them, lays them out and keeps them showing the pair's state.
class VideoControlBar : public QObject {
    Q_OBJECT
public:
    VideoControlBar(VideoComparisonView* view, VideoPair* pair, QBoxLayout* column);

    // The pair's state into the controls: usable or not, playing or paused, the position, the sound.
    void refresh();
    // The layout picker's choice, when the layout changes elsewhere.
    void showMode(VideoComparisonLayout::Mode mode);
    QString timeText() const;

    QToolButton* previousButton() const { return previous_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* nextButton() const { return next_; }
    VideoTimelineSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }
    QToolButton* dividerButton() const { return dividerMode_; }
    QToolButton* sideBySideButton() const { return sideBySideMode_; }
    QComboBox* soundPicker() const { return sound_; }

private:
    VideoComparisonView* view_;
    VideoPair* pair_;
    std::optional<bool> shownPlaying_;
    QToolButton* previous_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* next_ = nullptr;
    VideoTimelineSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* dividerMode_ = nullptr;
    QToolButton* sideBySideMode_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QComboBox* sound_ = nullptr;
};

}  // namespace zendry
