#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace zendry {
namespace platform {
class VideoReader;
}

// One decoded picture of a side, as painted.
struct ShownFrame {
    QImage image;
    int64_t time = 0;      // microseconds on the file's own clock
    int64_t duration = 0;  // microseconds
};

// What a decoder tells its pair. Every call arrives on the pair's thread, queued; `command` names the
// command the result belongs to.
struct VideoDecoderReplies {
    std::function<void(int width, int height)> opened;
    std::function<void(const std::string& failure)> failed;
    std::function<void(const ShownFrame& frame, uint64_t command)> frame;
    std::function<void(uint64_t generation)> seekFinished;
    std::function<void(uint64_t command)> ended;
};

// One side of the video pair on its own thread: owns that file's reader and runs the commands queued to it
// (open, seek, play, halt, size). A command superseded before it starts is skipped; an exact seek still
// reports its completion. While playing, each frame is decoded and converted ahead and handed over at its
// due time on the shared clock.
class VideoDecoder : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // `issued`: the number of the latest command the pair gave this side, shared so that work in progress
    // sees that it was overtaken. `receiver` lives on the pair's thread and outlives the decoder's thread.
    VideoDecoder(std::filesystem::path file, std::shared_ptr<std::atomic<uint64_t>> issued, QObject* receiver,
                 VideoDecoderReplies replies);
    ~VideoDecoder() override;

    // These run on the decoder's thread; the pair calls them through queued invocations.
    void open();
    void setSize(QSize size);
    void seek(int64_t itemTime, bool exact, uint64_t command, uint64_t generation);
    void play(int64_t fromItemTime, Clock::time_point anchor, uint64_t command);
    void halt(uint64_t command);

private:
    bool overtaken(uint64_t command) const { return issued_->load() != command; }
    QImage convert();
    // A picture of this size to convert into: one of the side's own that nobody else holds any more, else a
    // new one. Pictures of any other size are let go at once.
    QImage& frameBuffer(QSize size);
    void post(const QImage& image, int64_t time, int64_t duration, uint64_t command);
    void fail(const std::string& failure);
    void decodeAhead();
    void due();

    std::filesystem::path file_;
    std::shared_ptr<std::atomic<uint64_t>> issued_;
    QObject* receiver_;
    VideoDecoderReplies replies_;
    std::unique_ptr<platform::VideoReader> reader_;
    QSize size_;
    bool broken_ = false;
    QTimer* timer_ = nullptr;
    // The play loop: its command, where it started and when, and the frame waiting for its time.
    bool playing_ = false;
    uint64_t playCommand_ = 0;
    int64_t playFrom_ = 0;
    Clock::time_point anchor_;
    QImage pending_;
    // The pictures this side converted lately, handed out again once the pair has let them go: playing
    // writes into a few buffers instead of asking the system for a new one every frame.
    std::vector<QImage> buffers_;
    int64_t pendingTime_ = 0;
    int64_t pendingDuration_ = 0;
};

}  // namespace zendry
