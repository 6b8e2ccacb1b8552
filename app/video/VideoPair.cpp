/*
 * Keeps two videos in step by turning each transport action into numbered commands, queued to one
 * decoder thread per side, and by taking their queued replies back on its own thread. Two counters
 * sort out late replies: the command number drops frames and ends that were overtaken, the seek
 * generation drops completions of earlier seeks. While playing, both sides run from one anchor on
 * the steady clock, and tick() compares their positions and restarts both when they drift apart.
 * Positions are shared between the sides; VideoPairClock converts them to and from each file's own
 * time.
 */
#include "app/video/VideoPair.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

#include "app/video/ScreenSaverInhibitor.hpp"
#include "app/video/VideoSound.hpp"
#include "core/files/FileSize.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Language.hpp"
#include "core/video/VideoInspection.hpp"
#include "platform/media/MediaInspection.hpp"
#include "platform/media/VideoReader.hpp"

namespace zendry {
namespace {

constexpr double kStartLead = 0.15;  // seconds between asking both sides to start and their common start

double uptime() { return std::chrono::duration<double>(VideoPair::Clock::now().time_since_epoch()).count(); }

// 1.5 seconds become 1500000. NaN and infinity become 0, since llround() has no defined result for
// them.
int64_t microseconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return static_cast<int64_t>(std::llround(seconds * 1e6));
}

// A measured number as an int, 0 when it is not finite or does not fit.
int wholeOrZero(double value) {
    if (!std::isfinite(value)) return 0;
    const double rounded = std::round(value);  // halves away from zero
    // Converting a double outside the range of int is undefined, so the check comes before the
    // cast.
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(rounded);
}

}  // namespace

VideoPair::VideoPair(const std::filesystem::path& original, const std::filesystem::path& copy, QObject* parent)
    : QObject(parent), inhibitor_(std::make_unique<ScreenSaverInhibitor>()),
      sound_(std::make_unique<VideoSound>(original, copy)) {
    const std::filesystem::path files[2] = {original, copy};
    for (size_t i = 0; i < 2; ++i) {
        SideState& s = sides_[i];
        VideoDecoderReplies replies;
        replies.opened = [this, i](int width, int height) {
            sides_[i].videoSize = QSize(width, height);
            // A side that has already failed stays failed.
            if (sides_[i].status == Status::loading) sides_[i].status = Status::ready;
            readinessChanged();
        };
        replies.failed = [this, i](const std::string&) {
            sides_[i].status = Status::failed;
            sides_[i].running = false;
            readinessChanged();
        };
        replies.frame = [this, i](const ShownFrame& frame, uint64_t command) {
            SideState& side = sides_[i];
            if (command != side.lastCommand) return;  // overtaken by a later command
            side.frame = frame;
            ++side.framesShown;
            emit frameChanged();
        };
        replies.seekFinished = [this](uint64_t generation) { seekFinished(generation); };
        replies.ended = [this, i](uint64_t command) {
            SideState& side = sides_[i];
            // An end that was overtaken, or that reaches a side already parked, is ignored.
            if (command != side.lastCommand || !side.running) return;
            // Read before `running` is cleared: afterwards itemTime() would just return the old
            // stored value.
            side.itemTime = itemTime(i == 0 ? Side::original : Side::copy);
            side.running = false;
            // The original's end pauses the pair; the copy's end parks the copy alone.
            if (i == 0 && !stopped_) pause();
        };
        s.thread = std::make_unique<QThread>();
        s.thread->setObjectName(i == 0 ? "video original" : "video copy");
        s.decoder = new VideoDecoder(files[i], s.issued, this, std::move(replies));
        s.decoder->moveToThread(s.thread.get());
        // SideState holds the decoder as a plain pointer; this connection is what deletes it.
        connect(s.thread.get(), &QThread::finished, s.decoder, &QObject::deleteLater);
        s.thread->start();
        // Queued before any other command, so the file is opened first.
        QMetaObject::invokeMethod(s.decoder, &VideoDecoder::open, Qt::QueuedConnection);
    }
    applySound();
    ticker_.setInterval(50);
    connect(&ticker_, &QTimer::timeout, this, &VideoPair::tick);
    ticker_.start();
}

VideoPair::~VideoPair() {
    ticker_.stop();
    for (SideState& s : sides_) {
        // Raising the number makes overtaken() true on the decoder's thread. Both threads are told
        // to quit before either is waited for, so they wind down side by side.
        s.issued->fetch_add(1);  // work in progress gives up
        s.thread->quit();
    }
    // Each decoder is deleted on its own thread as that thread finishes.
    for (SideState& s : sides_) s.thread->wait();
}

void VideoPair::setTimeline(const VideoTimeline& timeline) {
    if (timeline == timeline_) return;
    timeline_ = timeline;
    emit changed();
}

void VideoPair::setSoundFromCopy(bool fromCopy) {
    if (fromCopy == soundFromCopy_) return;
    soundFromCopy_ = fromCopy;
    applySound();
    emit changed();
}

void VideoPair::applySound() {
    // Only the heard side is decoded; switching sides starts the other file at its own time.
    const Side heard = soundFromCopy_ ? Side::copy : Side::original;
    // The sound gets the same start time and anchor as the side's pictures, also when the heard
    // side changes during play.
    const SideState& s = sides_[index(heard)];
    if (s.running)
        sound_->play(soundFromCopy_, s.fromItemTime, s.anchor);
    else
        sound_->halt();
}

void VideoPair::setFrameSize(Side side, QSize size) {
    SideState& s = sides_[index(side)];
    if (size == s.frameSize) return;
    s.frameSize = size;
    // A size carries no command number, so it does not overtake a seek or play in progress.
    QMetaObject::invokeMethod(s.decoder, [d = s.decoder, size] { d->setSize(size); }, Qt::QueuedConnection);
}

void VideoPair::setPlaying(bool playing) {
    // The early return pairs the inhibitor calls: one inhibit() on starting, one release() on
    // stopping.
    if (playing == isPlaying_) return;
    isPlaying_ = playing;
    if (playing)
        inhibitor_->inhibit();
    else
        inhibitor_->release();
}

void VideoPair::setTime(double time) {
    if (time == time_) return;
    time_ = time;
    emit changed();
}

uint64_t VideoPair::nextCommand(Side side) {
    SideState& s = sides_[index(side)];
    // fetch_add() returns the old value: with 4 issued, the new command is 5. The decoder sees the
    // shared number at once, before the queued call reaches it, while `lastCommand` lets this
    // thread drop frames already on their way.
    s.lastCommand = s.issued->fetch_add(1) + 1;
    return s.lastCommand;
}

double VideoPair::itemTime(Side side) const {
    const SideState& s = sides_[index(side)];
    if (!s.running) return s.itemTime;
    // The shared clock, but never more than one frame past the picture shown: a side whose decoder falls
    // behind shows up as drift.
    const double elapsed = std::max(0.0, std::chrono::duration<double>(Clock::now() - s.anchor).count());
    // Before the anchor is reached `elapsed` is 0, so the side holds at its start time.
    const double clocked = s.fromItemTime + elapsed;
    if (s.frame.image.isNull()) return s.fromItemTime;
    // Started at 2.0 with 1.0 elapsed, the clock says 3.0; if the picture shown began at 2.40 and
    // lasts 0.04, the result is 2.44. The lower bound of `fromItemTime` keeps a picture left from
    // before the start from pulling the time back.
    const double shownEnd = (s.frame.time + s.frame.duration) / 1e6;
    return std::min(clocked, std::max(shownEnd, s.fromItemTime));
}

double VideoPair::position(Side side) const {
    const double t = itemTime(side);
    return side == Side::original ? clock_.positionAtOriginalTime(t) : clock_.positionAtCopyTime(t);
}

void VideoPair::playerPause(Side side) {
    SideState& s = sides_[index(side)];
    if (s.running) {
        // The time is frozen while `running` still holds, because itemTime() computes it from the
        // clock only then.
        s.itemTime = itemTime(side);
        s.running = false;
    }
    const uint64_t command = nextCommand(side);
    QMetaObject::invokeMethod(s.decoder, [d = s.decoder, command] { d->halt(command); }, Qt::QueuedConnection);
    if (side == (soundFromCopy_ ? Side::copy : Side::original)) sound_->halt();
}

void VideoPair::playerSeek(Side side, double time, bool exact) {
    SideState& s = sides_[index(side)];
    // The side counts as parked at the target right away, so position() gives the target before
    // the decoder gets there.
    s.running = false;
    s.itemTime = time;
    const uint64_t command = nextCommand(side);
    const uint64_t generation = seekGeneration_;
    const int64_t target = microseconds(time);
    QMetaObject::invokeMethod(
        s.decoder, [d = s.decoder, target, exact, command, generation] { d->seek(target, exact, command, generation); },
        Qt::QueuedConnection);
}

void VideoPair::playerStart(Side side, double from, Clock::time_point anchor) {
    SideState& s = sides_[index(side)];
    s.running = true;
    s.fromItemTime = from;
    s.itemTime = from;
    s.anchor = anchor;
    const uint64_t command = nextCommand(side);
    const int64_t target = microseconds(from);
    QMetaObject::invokeMethod(
        s.decoder, [d = s.decoder, target, anchor, command] { d->play(target, anchor, command); },
        Qt::QueuedConnection);
}

void VideoPair::seek(double position) {
    setTime(position);
    seeking_ = true;
    // Must come before the playerSeek() calls, which send the current generation along. One
    // completion per side is then awaited, and `seeking_` keeps tick() from changing `time_`
    // meanwhile.
    newGeneration();
    seeksLeft_ = 2;
    playerSeek(Side::original, clock_.originalTime(position), true);
    playerSeek(Side::copy, clock_.copyTime(position), true);
}

void VideoPair::seekFinished(uint64_t generation) {
    // Overtaken exact seeks still report back. After two quick seeks, the first one's completions
    // must not count down the second one's `seeksLeft_`.
    if (generation != seekGeneration_) return;
    if (--seeksLeft_ == 0) seeking_ = false;
}

void VideoPair::start(double position) {
    // The lead given here must match the 150 milliseconds of the anchor below. The anchor lies
    // ahead so that both decoders can prepare a first frame, and both get the same one.
    syncWindow_.scheduled(uptime(), kStartLead);
    const auto anchor = Clock::now() + std::chrono::milliseconds(150);
    playerStart(Side::original, clock_.originalTime(position), anchor);
    playerStart(Side::copy, clock_.copyTime(position), anchor);
    // Comes last, as it reads the running state, start time and anchor that playerStart() has just
    // set.
    applySound();
}

void VideoPair::play() {
    // Written as a negated comparison so that a NaN duration is turned away as well.
    if (!isReady_ || !(timeline_.duration > 0)) return;
    scrubbing_ = false;
    // During a seek `time_` holds the target. It must be read before `seeking_` is cleared; the
    // new generation then makes the seek's late completions void.
    double p = seeking_ ? time_ : position(Side::original);
    newGeneration();
    seeking_ = false;
    // Within the last frame play starts over: with a duration of 10 and frames of 0.04 seconds,
    // from 9.96 on.
    if (p >= timeline_.duration - timeline_.frameSeconds()) p = 0;
    setPlaying(true);
    start(p);
    emit changed();
}

void VideoPair::pause() {
    scrubbing_ = false;
    // Halting first freezes the original's time, which position() reads below. The exact seek then
    // parks both sides at one snapped position, removing any drift left from playing.
    playerPause(Side::original);
    playerPause(Side::copy);
    setPlaying(false);
    const double p = seeking_ ? time_ : position(Side::original);
    seek(timeline_.snapped(p));
    emit changed();
}

void VideoPair::step(int64_t frames) {
    if (!isReady_ || !(timeline_.duration > 0)) return;
    scrubbing_ = false;
    if (isPlaying_) {
        playerPause(Side::original);
        playerPause(Side::copy);
        setPlaying(false);
    }
    // seek() moves `time_` at once, so quick steps add up without waiting for the pictures.
    seek(timeline_.stepped(time_, frames));
    emit changed();
}

void VideoPair::scrub(double position) {
    // Scrubbing uses inexact seeks and does not wait for them: `seeking_` is off, and `scrubbing_`
    // keeps tick() away from `time_`. endScrubbing() follows with the exact seek.
    newGeneration();
    seeking_ = false;
    scrubbing_ = true;
    if (isPlaying_) {
        playerPause(Side::original);
        playerPause(Side::copy);
        setPlaying(false);
    }
    setTime(position);
    playerSeek(Side::original, clock_.originalTime(position), false);
    playerSeek(Side::copy, clock_.copyTime(position), false);
    emit changed();
}

void VideoPair::endScrubbing() {
    scrubbing_ = false;
    seek(timeline_.snapped(time_));
}

void VideoPair::tick() {
    // In these states `time_` holds a requested position, or the pair is stopped, and the clock
    // must not overwrite it.
    if (stopped_ || scrubbing_ || seeking_) return;
    const double now = position(Side::original);
    setTime(std::isfinite(now) ? now : 0);
    if (!isPlaying_) return;
    if (timeline_.duration <= time_) {
        pause();
        return;
    }
    // Positive when the copy is ahead: 4.8 against 5.0 gives -0.2. A correction restarts both
    // sides at the original's position, with a fresh anchor.
    const double drift = position(Side::copy) - time_;
    if (syncWindow_.needsCorrection(uptime(), drift, timeline_.allowedDrift())) start(time_);
}

void VideoPair::readinessChanged() {
    // When both sides have failed, the original's sentence is the one reported.
    if (sides_[0].status == Status::failed)
        fail(catalogue::text(Chrome::videoOriginalMissing, language::current()));
    else if (sides_[1].status == Status::failed)
        fail(catalogue::text(Chrome::videoCopyUnplayable, language::current()));
    // A failure is final: `error_` is not cleared here, so the pair does not become ready
    // afterwards.
    if (error_) return;
    const bool ready = sides_[0].status == Status::ready && sides_[1].status == Status::ready;
    if (ready == isReady_) return;
    isReady_ = ready;
    emit changed();
}

void VideoPair::fail(const std::string& sentence) {
    error_ = sentence;
    isReady_ = false;
    setPlaying(false);
    scrubbing_ = false;
    seeking_ = false;
    // Pending seek completions become void, and the pauses below overtake whatever the decoders
    // are doing.
    newGeneration();
    playerPause(Side::original);
    playerPause(Side::copy);
    emit changed();
}

void VideoPair::stop() {
    setPlaying(false);
    newGeneration();
    seeking_ = false;
    playerPause(Side::original);
    playerPause(Side::copy);
    ticker_.stop();
    // Nothing here resets this flag. The decoder threads keep running until the destructor ends
    // them.
    stopped_ = true;
    emit changed();
}

std::optional<VideoFacts> VideoPair::readFacts(const std::filesystem::path& file) {
    try {
        // The player's reader first: it opens only movie files, before anything else reads this one.
        platform::VideoReader reader(file);
        if (!reader.next()) return std::nullopt;
        const platform::MediaFacts media = platform::inspectMedia(file);
        if (media.video.empty()) return std::nullopt;
        const platform::VideoStreamFacts& v = media.video.front();
        // The facts count from the first decoded picture, not the stream's stated start: a first
        // frame at 0.08 and an end at 10 give 9.92 seconds.
        const double start = reader.frameTime() / 1e6;
        const double end = v.startSeconds + v.durationSeconds;
        if (!std::isfinite(start) || !std::isfinite(end) || !(end > start)) return std::nullopt;
        VideoFacts facts;
        // The stored size turned by the display matrix.
        const auto& m = v.matrix;
        // For a quarter turn with m = 0, 1, -1, 0, a stored 1920 × 1080 becomes 1080 wide and 1920
        // high; fabs() drops the sign of the turn.
        facts.width = wholeOrZero(std::fabs(m[0] * v.width + m[2] * v.height));
        facts.height = wholeOrZero(std::fabs(m[1] * v.width + m[3] * v.height));
        facts.fps = v.averageFrameRate > 0 ? v.averageFrameRate : v.realFrameRate;
        facts.hdr = v.transfer == 16 || v.transfer == 18;  // PQ, HLG
        // The sound the share copy keeps: with several tracks, not always the first.
        if (const auto kept = videoinspection::keptAudio(media.audio)) {
            facts.audioChannels = media.audio[*kept].channels;
            facts.audioBitsPerSecond = media.audio[*kept].bitRate;
        }
        // Caught separately, so an unreadable size costs only the byte count and not the other
        // facts.
        try {
            facts.bytes = fileSize(file);
        } catch (...) {
            facts.bytes = 0;
        }
        facts.seconds = end - start;
        facts.startSeconds = start;
        return facts;
    } catch (...) {
        return std::nullopt;
    }
}

QFuture<std::optional<VideoFacts>> VideoPair::loadFacts(const std::filesystem::path& file) {
    // The path is captured by value, since the caller's reference may be gone when the worker
    // runs.
    return QtConcurrent::run([file] { return readFacts(file); });
}

}  // namespace zendry
