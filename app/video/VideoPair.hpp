#pragma once

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/video/VideoDecoder.hpp"
#include "core/video/VideoFacts.hpp"
#include "core/video/VideoPairClock.hpp"
#include "core/video/VideoTimeline.hpp"

namespace zendry {

class ScreenSaverInhibitor;
class VideoSound;

// The original video and its share copy, played in step and parked on the same frame: the model of the
// video comparison. Lives on the main thread; each side decodes on a thread of its own. Every published
// field announces its change through `changed`; a new picture on either side through `frameChanged`.
class VideoPair : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool isReady READ isReady NOTIFY changed)
    Q_PROPERTY(double time READ time NOTIFY changed)
    Q_PROPERTY(bool soundFromCopy READ soundFromCopy WRITE setSoundFromCopy NOTIFY changed)
public:
    enum class Side { original, copy };
    using Clock = std::chrono::steady_clock;

    VideoPair(const std::filesystem::path& original, const std::filesystem::path& copy, QObject* parent = nullptr);
    ~VideoPair() override;

    bool isPlaying() const { return isPlaying_; }
    bool isReady() const { return isReady_; }
    const std::optional<std::string>& error() const { return error_; }
    double time() const { return time_; }
    const VideoTimeline& timeline() const { return timeline_; }
    void setTimeline(const VideoTimeline& timeline);
    const VideoPairClock& clock() const { return clock_; }
    void setClock(const VideoPairClock& clock) { clock_ = clock; }
    bool soundFromCopy() const { return soundFromCopy_; }
    void setSoundFromCopy(bool fromCopy);
    bool seeking() const { return seeking_; }
    bool scrubbing() const { return scrubbing_; }

    void play();
    void pause();
    void step(int64_t frames);
    void seek(double position);
    void scrub(double position);
    void endScrubbing();
    void fail(const std::string& sentence);
    void stop();

    // The picture each side shows now (null before its first frame) and the file's own picture size.
    const QImage& frame(Side side) const { return sides_[index(side)].frame.image; }
    // Microseconds on that file's clock of the frame it shows.
    int64_t frameTime(Side side) const { return sides_[index(side)].frame.time; }
    QSize videoSize(Side side) const { return sides_[index(side)].videoSize; }
    // The pixel size to convert that side's frames at (the painter then draws without scaling).
    void setFrameSize(Side side, QSize size);
    // The side's shared position now, as the periodic update reads it.
    double position(Side side) const;
    // Frames handed over by each side since creation (for measurements).
    int64_t framesShown(Side side) const { return sides_[index(side)].framesShown; }

    // The facts of one file, read without a player; none when any part of it cannot be read.
    static std::optional<VideoFacts> readFacts(const std::filesystem::path& file);
    // The same off the main thread.
    static QFuture<std::optional<VideoFacts>> loadFacts(const std::filesystem::path& file);

signals:
    void changed();
    void frameChanged();

private:
    enum class Status { loading, ready, failed };
    struct SideState {
        std::unique_ptr<QThread> thread;
        VideoDecoder* decoder = nullptr;
        std::shared_ptr<std::atomic<uint64_t>> issued = std::make_shared<std::atomic<uint64_t>>(0);
        uint64_t lastCommand = 0;
        Status status = Status::loading;
        QSize videoSize;
        QSize frameSize;
        ShownFrame frame;
        int64_t framesShown = 0;
        // Parked at `itemTime` (seconds); running from `fromItemTime` at `anchor` while `running`.
        double itemTime = 0;
        bool running = false;
        double fromItemTime = 0;
        Clock::time_point anchor;
    };
    static size_t index(Side side) { return side == Side::original ? 0 : 1; }

    void start(double position);
    void tick();
    void readinessChanged();
    void seekFinished(uint64_t generation);
    void applySound();
    void setPlaying(bool playing);
    // The side's player: its time now, and the four things a player does.
    double itemTime(Side side) const;
    void playerPause(Side side);
    void playerSeek(Side side, double itemTime, bool exact);
    void playerStart(Side side, double fromItemTime, Clock::time_point anchor);
    uint64_t nextCommand(Side side);
    void newGeneration() { ++seekGeneration_; }
    void setTime(double time);

    std::array<SideState, 2> sides_;
    bool isPlaying_ = false;
    bool isReady_ = false;
    std::optional<std::string> error_;
    double time_ = 0;
    VideoTimeline timeline_;
    VideoPairClock clock_;
    bool soundFromCopy_ = false;
    bool scrubbing_ = false;
    bool seeking_ = false;
    bool stopped_ = false;
    uint64_t seekGeneration_ = 1;
    int64_t seeksLeft_ = 0;
    VideoSyncWindow syncWindow_;
    QTimer ticker_;
    std::unique_ptr<ScreenSaverInhibitor> inhibitor_;
    std::unique_ptr<VideoSound> sound_;
};

}  // namespace zendry
