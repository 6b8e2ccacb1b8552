/*
 * Plays the sound of one file at a time on a thread of its own, timed against a clock point given
 * by the caller. The outer object queues its calls to the player living on that thread, so play
 * and halt return at once and run there in the order they were asked. A play seeks the chosen
 * file's reader, waits on a one-shot timer for the anchor, then starts the sink and tops it up
 * from a repeating timer. Built without Qt Multimedia, the player does nothing.
 */
#include "app/video/VideoSound.hpp"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "core/video/VideoInspection.hpp"
#include "platform/media/AudioReader.hpp"
#include "platform/media/MediaInspection.hpp"

#if ZENDRY_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#endif

namespace zendry {

// Lives on the sound thread: one reader per file, opened when first heard, and the output.
class VideoSound::Player : public QObject {
public:
    explicit Player(std::array<std::filesystem::path, 2> files) : files_(std::move(files)) {}

    void play(int side, double fromItemTime, Clock::time_point anchor) {
        // Both sides share the sink, the timers and the buffer, so the sound before is stopped
        // first; each early return below then leaves silence.
        halt();
#if ZENDRY_HAVE_QT_MULTIMEDIA
        if (!ensureOutput()) return;
        platform::AudioReader* reader = readerFor(side);
        if (!reader) return;
        const auto now = Clock::now();
        // Asked in time, `late` is 0 and the seek goes to the item time itself. Asked 0.3 s after
        // the anchor for item time 5 s, it goes to about 5.3 million microseconds, and the wait
        // below, then negative, is raised to 0.
        const double late = std::max(0.0, std::chrono::duration<double>(now - anchor).count());
        try {
            reader->seek(static_cast<int64_t>((fromItemTime + late) * 1e6));
        } catch (const std::exception&) {
            return;
        }
        current_ = reader;
        buffer_.clear();
        at_ = 0;
        // Rounded up so that the timer does not fire before the anchor: 12.2 ms become 13.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(anchor - now);
        starter_->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
#else
        (void)side;
        (void)fromItemTime;
        (void)anchor;
#endif
    }

    // The pointers are null until the first play finds an output, hence the checks. Readers stay
    // open for a later play. The device belongs to the sink, so it is forgotten as soon as the
    // sink stops.
    void halt() {
#if ZENDRY_HAVE_QT_MULTIMEDIA
        if (starter_) starter_->stop();
        if (feeder_) feeder_->stop();
        if (sink_) sink_->stop();
        device_ = nullptr;
        current_ = nullptr;
#endif
    }

private:
#if ZENDRY_HAVE_QT_MULTIMEDIA
    // Runs at the first play, not in the constructor, so the sink and timers are created on the
    // sound thread. Both outcomes are remembered: once no usable device was found, it is not
    // looked for again.
    bool ensureOutput() {
        if (sink_) return true;
        if (noOutput_) return false;
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        QAudioFormat format;
        format.setSampleRate(platform::AudioReader::sampleRate);
        format.setChannelCount(platform::AudioReader::channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // Without a device (a machine with no sound, a test run) the videos play silently.
        if (output.isNull() || !output.isFormatSupported(format)) {
            noOutput_ = true;
            return false;
        }
        sink_ = new QAudioSink(output, format, this);
        starter_ = new QTimer(this);
        starter_->setSingleShot(true);
        starter_->setTimerType(Qt::PreciseTimer);
        // start() without a device of ours returns the one to write to. The first feed fills the
        // free space at once, and the repeating timer keeps it filled.
        connect(starter_, &QTimer::timeout, this, [this] {
            device_ = sink_->start();
            feed();
            feeder_->start();
        });
        feeder_ = new QTimer(this);
        feeder_->setInterval(20);
        connect(feeder_, &QTimer::timeout, this, [this] { feed(); });
        return true;
    }

    // Each file is tried at most once: the reader is kept, or the flag is set and later calls
    // return null without opening the file again.
    platform::AudioReader* readerFor(int side) {
        if (readers_[side]) return readers_[side].get();
        if (unreadable_[side]) return nullptr;
        try {
            if (const auto stream = VideoSound::heardStream(files_[side]))
                readers_[side] = std::make_unique<platform::AudioReader>(files_[side], *stream);
            else
                unreadable_[side] = true;
        } catch (const std::exception&) {
            unreadable_[side] = true;  // no sound, or sound we cannot decode: silence
        }
        return readers_[side].get();
    }

    // Writes until the sink has no room for 4 bytes, the reader gives no more or the device takes
    // nothing. at_ counts the samples of buffer_ already written, so a remainder waits for the
    // next call.
    void feed() {
        if (!device_ || !current_) return;
        qint64 free = sink_->bytesFree();
        while (free >= 4) {
            if (at_ >= buffer_.size()) {
                buffer_.clear();
                at_ = 0;
                try {
                    if (!current_->read(buffer_)) return;
                } catch (const std::exception&) {
                    current_ = nullptr;
                    return;
                }
            }
            // Rounded down to a multiple of 4 bytes, two 16-bit samples: with 4099 bytes free and
            // more than that buffered, 4096 are offered.
            const qint64 bytes = std::min<qint64>(free, static_cast<qint64>((buffer_.size() - at_) * sizeof(int16_t))) & ~qint64(3);
            const qint64 written = device_->write(reinterpret_cast<const char*>(buffer_.data() + at_), bytes);
            if (written <= 0) return;
            at_ += static_cast<size_t>(written) / sizeof(int16_t);
            free -= written;
        }
    }

    QAudioSink* sink_ = nullptr;
    QIODevice* device_ = nullptr;
    QTimer* starter_ = nullptr;
    QTimer* feeder_ = nullptr;
    bool noOutput_ = false;
    std::array<std::unique_ptr<platform::AudioReader>, 2> readers_;
    std::array<bool, 2> unreadable_{false, false};
    platform::AudioReader* current_ = nullptr;
    std::vector<int16_t> buffer_;
    size_t at_ = 0;
#endif
    // Index 0 is the original and 1 the copy, as in readers_ and unreadable_.
    std::array<std::filesystem::path, 2> files_;
};

std::optional<int> VideoSound::heardStream(const std::filesystem::path& file) {
    // The track the share copy keeps, as the facts show it.
    const auto media = platform::inspectMedia(file);
    // This is a position in the list of audio tracks; the reader is opened with the stream's own
    // index, looked up below.
    const auto kept = videoinspection::keptAudio(media.audio);
    if (!kept) return std::nullopt;
    return media.audio[*kept].index;
}

struct VideoSound::State {
    QThread thread;
    Player* player = nullptr;
};

VideoSound::VideoSound(std::filesystem::path original, std::filesystem::path copy)
    : state_(std::make_unique<State>()) {
    state_->player = new Player({std::move(original), std::move(copy)});
    state_->player->moveToThread(&state_->thread);
    // The player is deleted on its own thread as that thread finishes, because its sink and timers
    // belong there.
    QObject::connect(&state_->thread, &QThread::finished, state_->player, &QObject::deleteLater);
    state_->thread.setObjectName("video sound");
    state_->thread.start();
}

VideoSound::~VideoSound() {
    QMetaObject::invokeMethod(state_->player, [p = state_->player] { p->halt(); }, Qt::QueuedConnection);
    state_->thread.quit();
    // Blocks until the thread has ended: a QThread must not be destroyed while it still runs.
    state_->thread.wait();
}

void VideoSound::play(bool fromCopy, double fromItemTime, Clock::time_point anchor) {
    // The lambda holds copies of the arguments and runs on the player's thread; calling the player
    // directly would touch its timers from the wrong one.
    QMetaObject::invokeMethod(
        state_->player, [p = state_->player, side = fromCopy ? 1 : 0, fromItemTime, anchor] { p->play(side, fromItemTime, anchor); },
        Qt::QueuedConnection);
}

void VideoSound::halt() {
    QMetaObject::invokeMethod(state_->player, [p = state_->player] { p->halt(); }, Qt::QueuedConnection);
}

}  // namespace zendry
