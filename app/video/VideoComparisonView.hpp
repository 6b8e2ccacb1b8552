#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app/compare/ComparePainting.hpp"
#include "app/compare/ComparisonSurface.hpp"
#include "app/compare/ComparisonView.hpp"
#include "app/video/VideoControlBar.hpp"
#include "app/video/VideoFactsTable.hpp"
#include "core/video/VideoComparison.hpp"
#include "core/video/VideoFacts.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zendry {

class VideoComparisonOverlay;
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

// The preview of a finished video job: the original and its share copy in step in one area, under a
// movable divider or side by side, fitted or at 100 %; the control bar under it and, once both files'
// facts are read, the facts table. Made for one copy: another copy gets a new view and a new pair.
// The layout, divider and loupe are one `VideoComparison`, changed only through its rules; this view
// wires the players, the overlay, the surface's input, the control bar and the facts table to it.
class VideoComparisonView : public QWidget {
    Q_OBJECT
public:
    using Mode = VideoComparisonLayout::Mode;
    // The drags are the image comparison's: a pan from the last point, or the divider.
    using Pan = ComparisonView::Pan;
    using DividerDrag = ComparisonView::DividerDrag;
    using Drag = ComparisonView::Drag;

    static constexpr double cornerRadius = 6;

    VideoComparisonView(std::filesystem::path original, std::filesystem::path copy, QWidget* parent = nullptr);
    ~VideoComparisonView() override;

    const std::filesystem::path& original() const { return original_; }
    const std::filesystem::path& copy() const { return copy_; }
    VideoPair& pair() const { return *pair_; }
    const std::optional<std::pair<VideoFacts, VideoFacts>>& facts() const { return facts_; }
    const VideoComparison& comparison() const { return state_; }
    Mode mode() const { return state_.mode; }
    void setMode(Mode mode);
    double fraction() const { return state_.fraction; }
    // Held to 0 … 1.
    void setFraction(double fraction);
    const std::optional<Loupe>& loupe() const { return state_.loupe; }
    const std::optional<Drag>& drag() const { return drag_; }

    // The video's size in pixels (16 × 9 until the facts are read), the area in points and the placement.
    SizeD videoSize() const;
    SizeD area() const { return area_; }
    VideoComparisonLayout layout() const { return state_.layout(area_, videoSize()); }
    VideoComparison::ZoomFrame zoomFrame() const { return state_.zoomFrame(area_, videoSize()); }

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
    // The two chips over the area, in its coordinates, as the overlay draws them when they show.
    std::pair<Pill, Pill> chips() const;
    bool showsLeftChip() const { return state_.showsOriginalTitle(); }
    bool showsRightChip() const { return state_.showsCopyTitle(); }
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
    VideoControlBar* controls() const { return controls_; }
    VideoFactsTable* factsTable() const { return factsTable_; }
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

    void buildArea();
    void change(const VideoComparison& next);
    void relayout();
    void refresh();
    void startFacts();
    void cancelFacts();
    void factsMissing();
    void storeFacts(const VideoFacts& original, const VideoFacts& copy);
    void notifyAccessibility(bool valueOnly);

    std::filesystem::path original_;
    std::filesystem::path copy_;
    std::unique_ptr<VideoPair> pair_;
    std::optional<std::pair<VideoFacts, VideoFacts>> facts_;
    VideoComparison state_;
    std::optional<Drag> drag_;
    SizeD area_;
    std::optional<VideoComparison::ZoomFrame> zoomFrame_;
    // The facts task of this showing; a new number gives up the task before it.
    uint64_t factsRun_ = 0;
    bool factsActive_ = false;
    bool parked_ = false;
    bool stopped_ = false;
    bool laidOutFailed_ = false;
    QSize maskSize_{-1, -1};
    QString spokenValue_;

    VideoComparisonRow* row_ = nullptr;
    QWidget* areaWidget_ = nullptr;
    VideoPlayersView* players_ = nullptr;
    VideoComparisonOverlay* overlay_ = nullptr;
    ComparisonSurface* surface_ = nullptr;
    QPushButton* zoomButton_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderSentence_ = nullptr;
    VideoControlBar* controls_ = nullptr;
    VideoFactsTable* factsTable_ = nullptr;
};

}  // namespace zendry
