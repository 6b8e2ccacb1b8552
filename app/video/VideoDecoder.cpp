/*
 * Decodes one video file and hands its pictures to a receiver through queued calls. open() must
 * come first: it makes the timer and the reader the other methods use. During playback one picture
 * is kept ready: decodeAhead() prepares it and starts the timer, due() posts it and calls
 * decodeAhead() again. Seeking and playing carry a command number, checked before and during the
 * work so that an overtaken command stops early, and pictures go out with a number too. An
 * exception from the reader ends in fail(), after which nothing more is decoded.
 */
#include "app/video/VideoDecoder.hpp"

#include <QTimer>

#include <algorithm>
#include <exception>

#include "platform/media/VideoReader.hpp"

namespace zendry {

VideoDecoder::VideoDecoder(std::filesystem::path file, std::shared_ptr<std::atomic<uint64_t>> issued,
                           QObject* receiver, VideoDecoderReplies replies)
    : file_(std::move(file)), issued_(std::move(issued)), receiver_(receiver), replies_(std::move(replies)) {}

VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::open() {
    // Made here and not in the constructor, so the timer belongs to the thread that runs open().
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &VideoDecoder::due);
    try {
        reader_ = std::make_unique<platform::VideoReader>(file_);
        if (!reader_->next()) throw std::runtime_error("The video has no picture");
        const int width = reader_->width();
        const int height = reader_->height();
        // Queued before the first picture, so the receiver learns the size first. The lambda holds
        // its own copy of the replies and needs nothing from this object when it runs.
        QMetaObject::invokeMethod(receiver_, [r = replies_, width, height] { r.opened(width, height); },
                                  Qt::QueuedConnection);
        // No command asked for this picture, so it carries the latest number issued.
        post(convert(), reader_->frameTime(), reader_->frameDuration(), issued_->load());
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void VideoDecoder::setSize(QSize size) {
    if (size == size_) return;
    // Stored even before open() or during playback; convert() reads it for the next picture.
    size_ = size;
    // A parked picture is converted again at once; a playing one changes with its next frame.
    if (broken_ || !reader_ || playing_) return;
    try {
        post(convert(), reader_->frameTime(), reader_->frameDuration(), issued_->load());
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void VideoDecoder::seek(int64_t itemTime, bool exact, uint64_t command, uint64_t generation) {
    // Playback ends even if this command turns out to be overtaken.
    timer_->stop();
    playing_ = false;
    if (!broken_ && reader_ && !overtaken(command)) {
        try {
            if (exact)
                reader_->seekExact(itemTime, [this, command] { return overtaken(command); });
            else
                reader_->seekCoarse(itemTime);
            post(convert(), reader_->frameTime(), reader_->frameDuration(), command);
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    // Completed or not, an exact seek reports back: the pair counts its own generation.
    if (exact)
        QMetaObject::invokeMethod(receiver_, [r = replies_, generation] { r.seekFinished(generation); },
                                  Qt::QueuedConnection);
}

// The anchor is the clock time at which fromItemTime is due; later frames are timed from that pair
// of values.
void VideoDecoder::play(int64_t fromItemTime, Clock::time_point anchor, uint64_t command) {
    timer_->stop();
    playing_ = false;
    if (broken_ || !reader_ || overtaken(command)) return;
    try {
        const int64_t shown = reader_->frameTime();
        reader_->seekExact(fromItemTime, [this, command] { return overtaken(command); });
        // The seek may have been given up halfway, so the reader's place cannot be relied on for
        // playing.
        if (overtaken(command)) return;
        // If the seek lands on the frame the reader already had, that picture is not posted a
        // second time.
        if (reader_->frameTime() != shown) post(convert(), reader_->frameTime(), reader_->frameDuration(), command);
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    // Set before decodeAhead(), which returns at once when playing_ is false.
    playing_ = true;
    playCommand_ = command;
    playFrom_ = fromItemTime;
    anchor_ = anchor;
    decodeAhead();
}

void VideoDecoder::halt(uint64_t) {
    timer_->stop();
    playing_ = false;
    // Lets go of the waiting picture, so its buffer can be used again.
    pending_ = QImage();
}

QImage VideoDecoder::convert() {
    // At the size asked for, never above the video's own.
    int width = reader_->width();
    int height = reader_->height();
    // Each side is limited on its own. For a 1920 × 1080 video, 960 × 540 is used as asked, 2560 ×
    // 1440 gives 1920 × 1080, and an empty size gives the video's own.
    if (size_.width() > 0 && size_.height() > 0) {
        width = std::min(width, size_.width());
        height = std::min(height, size_.height());
    }
    QImage& buffer = frameBuffer(QSize(width, height));
    reader_->toRGB32(width, height, buffer.bits(), buffer.bytesPerLine());
    // The returned image shares its pixels with the buffer, which marks the buffer as in use until
    // the last such copy is gone.
    return buffer;
}

QImage& VideoDecoder::frameBuffer(QSize size) {
    // The shown picture, the one waiting for its time and one on its way to the pair.
    constexpr size_t kept = 3;
    std::erase_if(buffers_, [size](const QImage& b) { return b.size() != size; });
    // Held here alone: writing into it copies nothing and changes no picture anyone shows.
    for (QImage& b : buffers_)
        if (b.isDetached()) return b;
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) throw std::runtime_error("Not enough memory for the picture");
    // With all three in use the oldest leaves the list; whoever still shows it keeps its pixels
    // alive.
    if (buffers_.size() == kept) buffers_.erase(buffers_.begin());
    buffers_.push_back(std::move(image));
    return buffers_.back();
}

void VideoDecoder::post(const QImage& image, int64_t time, int64_t duration, uint64_t command) {
    ShownFrame frame{image, time, duration};
    QMetaObject::invokeMethod(receiver_, [r = replies_, frame, command] { r.frame(frame, command); },
                              Qt::QueuedConnection);
}

void VideoDecoder::fail(const std::string& failure) {
    // Nothing here clears this flag: later seeks and plays skip the reader, though an exact seek
    // still reports back.
    broken_ = true;
    playing_ = false;
    timer_->stop();
    QMetaObject::invokeMethod(receiver_, [r = replies_, failure] { r.failed(failure); }, Qt::QueuedConnection);
}

void VideoDecoder::decodeAhead() {
    if (!playing_ || overtaken(playCommand_)) {
        playing_ = false;
        return;
    }
    Clock::time_point at;
    try {
        // A frame already more than a frame late is decoded but not converted, so that a side that fell
        // behind catches up; a few in a row at most, so that the picture still moves.
        for (int skipped = 0;; ++skipped) {
            // The end is reported as soon as no frame follows, without waiting out the last
            // frame's duration.
            if (!reader_->next()) {
                playing_ = false;
                QMetaObject::invokeMethod(receiver_, [r = replies_, c = playCommand_] { r.ended(c); },
                                          Qt::QueuedConnection);
                return;
            }
            // Times are in microseconds: from 2,000,000, a frame at 2,040,000 is due 40 ms after
            // the anchor.
            at = anchor_ + std::chrono::microseconds(reader_->frameTime() - playFrom_);
            // With 40 ms frames and a side 100 ms behind, frames 100 and 60 ms late are dropped
            // and the one 20 ms late is kept, decoding time aside. After four drops the fifth
            // frame is kept however late it is.
            if (skipped >= 4 || Clock::now() - at < std::chrono::microseconds(reader_->frameDuration())) break;
        }
        pending_ = convert();
        pendingTime_ = reader_->frameTime();
        pendingDuration_ = reader_->frameDuration();
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    // Rounded up so that a picture is not shown early: 12.3 ms waits 13. A late one waits 0, which
    // still returns to the event loop, so a queued seek or halt can get in between frames.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
    timer_->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
}

void VideoDecoder::due() {
    // Checked again because a newer command may have been issued while the timer ran.
    if (!playing_ || overtaken(playCommand_)) {
        playing_ = false;
        return;
    }
    post(pending_, pendingTime_, pendingDuration_, playCommand_);
    // Released before the next decode, so that this reference does not keep the buffer from being
    // reused.
    pending_ = QImage();
    decodeAhead();
}

}  // namespace zendry
