#pragma once

#include <QPointF>
#include <QSizeF>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/compare/ComparisonSurface.hpp"
#include "app/compare/ComparisonView.hpp"
#include "core/presentation/Loupe.hpp"
#include "core/video/VideoComparisonLayout.hpp"
#include "core/video/VideoFacts.hpp"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace zendry {

class VideoComparisonView;
class VideoPair;
class VideoPlayersView;

// The comparison row: the area with both players, centred in whatever room the row gets. To assistive
// technology it is one element (the divider's value, the playback and zoom actions); its children are
// not exposed.
class VideoComparisonRow : public QWidget {
    Q_OBJECT
public:
    explicit VideoComparisonRow(VideoComparisonView* view);
    VideoComparisonView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoComparisonView* view_;
};

// One line of the facts table, read as one element: its label and both values.
class VideoFactsRow : public QWidget {
    Q_OBJECT
public:
    VideoFactsRow(VideoFactsComparison::Line line, QWidget* parent);
    const VideoFactsComparison::Line& line() const { return line_; }
    QString accessibleLabel() const;
    std::vector<QLabel*> cells() const { return cells_; }

private:
    VideoFactsComparison::Line line_;
    std::vector<QLabel*> cells_;
};

// The timeline: milliseconds of the shared position. Read aloud as the spoken position.
class VideoTimelineSlider : public QSlider {
    Q_OBJECT
public:
    explicit VideoTimelineSlider(VideoComparisonView* view);
    VideoComparisonView* view() const { return view_; }

private:
    VideoComparisonView* view_;
};

// The preview of a finished video job: the original and its share copy in step in one area, under a
// movable divider or side by side, fitted or at 100 %; the control bar under it and, once both files'
// facts are read, the facts table. Made for one copy: another copy gets a new view and a new pair.
class VideoComparisonView : public QWidget {
    Q_OBJECT
public:
    using Mode = VideoComparisonLayout::Mode;
    // What the loupe follows: one pane's size in points and the video's in pixels.
    struct ZoomFrame {
        SizeD area;
        SizeD pixels;
        bool operator==(const ZoomFrame&) const = default;
    };
    // The drags are the image comparison's: a pan from the last point, or the divider.
    using Pan = ComparisonView::Pan;
    using DividerDrag = ComparisonView::DividerDrag;
    using Drag = ComparisonView::Drag;

    // Points either side of the divider line in which a press grabs it while zoomed.
    static constexpr double dividerGrip = 14;
    static constexpr double cornerRadius = 6;

    VideoComparisonView(std::filesystem::path original, std::filesystem::path copy, QWidget* parent = nullptr);
    ~VideoComparisonView() override;

    const std::filesystem::path& original() const { return original_; }
    const std::filesystem::path& copy() const { return copy_; }
    VideoPair& pair() const { return *pair_; }
    const std::optional<std::pair<VideoFacts, VideoFacts>>& facts() const { return facts_; }
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    double fraction() const { return fraction_; }
    // Held to 0 … 1.
    void setFraction(double fraction);
    const std::optional<Loupe>& loupe() const { return loupe_; }
    const std::optional<Drag>& drag() const { return drag_; }

    // The video's size in pixels (16 × 9 until the facts are read), the area in points and the placement.
    SizeD videoSize() const;
    SizeD area() const { return area_; }
    VideoComparisonLayout layout() const;
    ZoomFrame zoomFrame() const;

    // The six things the surface asks, in the area's points.
    void press(QPointF location, int clicks);
    void move(QPointF location);
    void release();
    bool scroll(QSizeF delta);
    bool key(ComparisonSurface::Key key);
    Qt::CursorShape cursor(QPointF location) const;

    // Fitted ↔ 100 %: without an anchor the picture's centre keeps its pixel.
    void toggleZoom(std::optional<QPointF> anchor);
    void togglePlayback();
    // The divider by ±0.05 (divider layout only).
    void adjust(bool increment);

    QString leftChipText() const;
    QString rightChipText() const;
    bool showsLeftChip() const;
    bool showsRightChip() const;
    QString timeText() const;
    QString accessibleLabel() const;
    QString accessibleValue() const;
    QStringList accessibleActions() const;
    void performAccessibleAction(const QString& name);

    VideoComparisonRow* row() const { return row_; }
    QWidget* areaWidget() const { return areaWidget_; }
    VideoPlayersView* players() const { return players_; }
    ComparisonSurface* surface() const { return surface_; }
    QPushButton* zoomButton() const { return zoomButton_; }
    QWidget* placeholder() const { return placeholder_; }
    QLabel* placeholderSentence() const { return placeholderSentence_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* nextButton() const { return next_; }
    VideoTimelineSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }
    QToolButton* dividerButton() const { return dividerMode_; }
    QToolButton* sideBySideButton() const { return sideBySideMode_; }
    QComboBox* soundPicker() const { return sound_; }
    QWidget* factsBlock() const { return factsBlock_; }
    std::vector<VideoFactsRow*> factsRows() const { return factsRows_; }
    QLabel* hdrNote() const { return hdrNote_; }
    // Whether the loading indicator is drawn now.
    bool loading() const;

signals:
    // Both files' facts were stored (for tests).
    void factsStored();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class VideoComparisonRow;
    class Overlay;

    void buildControls(QVBoxLayout* column);
    void relayout();
    void refresh();
    void refreshControls();
    void changeLoupe(std::optional<Loupe> loupe);
    double fractionAt(QPointF location) const;
    bool nearDivider(QPointF location) const;
    void startFacts();
    void cancelFacts();
    void factsMissing();
    void storeFacts(const VideoFacts& original, const VideoFacts& copy);
    void buildFactsTable();
    void notifyAccessibility(bool valueOnly);
    void paintOverlay(class QPainter& painter);

    std::filesystem::path original_;
    std::filesystem::path copy_;
    std::unique_ptr<VideoPair> pair_;
    std::optional<std::pair<VideoFacts, VideoFacts>> facts_;
    Mode mode_ = Mode::divider;
    double fraction_ = 0.5;
    std::optional<Loupe> loupe_;
    std::optional<Drag> drag_;
    SizeD area_;
    std::optional<ZoomFrame> zoomFrame_;
    // The facts task of this showing; a new number gives up the task before it.
    uint64_t factsRun_ = 0;
    bool factsActive_ = false;
    bool parked_ = false;
    bool stopped_ = false;
    int spinnerPhase_ = 0;
    bool laidOutFailed_ = false;
    std::optional<bool> shownPlaying_;
    QSize maskSize_{-1, -1};
    QString spokenValue_;

    VideoComparisonRow* row_ = nullptr;
    QWidget* areaWidget_ = nullptr;
    VideoPlayersView* players_ = nullptr;
    Overlay* overlay_ = nullptr;
    ComparisonSurface* surface_ = nullptr;
    QPushButton* zoomButton_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderSentence_ = nullptr;
    QTimer* spinner_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* next_ = nullptr;
    VideoTimelineSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* dividerMode_ = nullptr;
    QToolButton* sideBySideMode_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QComboBox* sound_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* factsBlock_ = nullptr;
    std::vector<VideoFactsRow*> factsRows_;
    QLabel* hdrNote_ = nullptr;
};

}  // namespace zendry
