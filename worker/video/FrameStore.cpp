/*
 * Keeps converted frames in numbered raw files and, in memory, the number of slots each one fills.
 * A store records from construction until finish makes it complete for replay, or until remove
 * gives it up. The position of a frame in slots_ also decides which file holds it, so add and
 * replay must divide by the same framesPerFile_. budget works out beforehand whether a store is
 * worth starting.
 */
#include "worker/video/FrameStore.hpp"

#include "core/video/NumberText.hpp"
#include "platform/process/NewFile.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace zendry {
namespace {

// What else a run keeps in scratch besides the stream and statistics: request, result, log, reserved room.
constexpr int64_t kOtherBytes = 48'000'000;

}  // namespace

FrameStore::FrameStore(std::filesystem::path folder, size_t frameBytes, int64_t budgetBytes, size_t fileBytes)
    : folder_(std::move(folder)), frameBytes_(frameBytes), budgetBytes_(budgetBytes) {
    // Only whole frames go into a file: at 3,110,400 bytes a frame (1920 × 1080), 256 MiB holds
    // 86. A frame larger than a file gives 0, and the store never records.
    framesPerFile_ = frameBytes_ > 0 ? fileBytes / frameBytes_ : 0;
    recording_ = framesPerFile_ > 0 && budgetBytes_ >= static_cast<int64_t>(frameBytes_);
}

FrameStore::~FrameStore() { remove(); }

std::filesystem::path FrameStore::file(size_t index) const {
    return folder_ / ("frames-" + numbertext::integer(static_cast<int64_t>(index)) + ".yuv");
}

void FrameStore::add(const uint8_t* frame, int64_t slots) {
    if (!recording_) return;
    // Tested before writing, so the files never pass the budget; filling it exactly is allowed.
    // After remove, later add and finish calls do nothing.
    if (storedBytes_ + static_cast<int64_t>(frameBytes_) > budgetBytes_) return remove();
    // True for the first frame and whenever a file is full: with 86 frames a file, at frames 0, 86
    // and 172.
    if (slots_.size() % framesPerFile_ == 0) {
        writing_ = platform::FileDescriptor(platform::createNewFile(file(files_)));
        if (!writing_.isOpen()) return remove();
        // Counted only once the file is open, so remove unlinks just the files this store opened.
        ++files_;
    }
    if (!platform::writeAll(writing_.get(), frame, frameBytes_)) return remove();
    storedBytes_ += static_cast<int64_t>(frameBytes_);
    // Recorded after the whole frame is written, so each entry stands for a frame that replay can
    // read.
    slots_.push_back(slots);
}

void FrameStore::finish(double firstFrameTime) {
    if (!recording_) return;
    writing_ = platform::FileDescriptor();
    recording_ = false;
    // A store without frames cannot stand in for the source, so it is removed instead.
    complete_ = !slots_.empty();
    firstFrameTime_ = firstFrameTime;
    if (!complete_) remove();
}

bool FrameStore::replay(uint8_t* buffer, const std::function<bool(const uint8_t*)>& write) const {
    platform::FileDescriptor reading;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (i % framesPerFile_ == 0) {
            reading = platform::FileDescriptor(::open(file(i / framesPerFile_).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (!reading.isOpen()) throw std::system_error(errno, std::generic_category(), "Could not read the frames");
        }
        // Frames are read in order without seeking. Each is read once, even if it fills no slot,
        // which keeps the file position right for the next.
        if (platform::readFully(reading.get(), buffer, frameBytes_) != frameBytes_)
            throw std::system_error(EIO, std::generic_category(), "Could not read the frames");
        for (int64_t n = 0; n < slots_[i]; ++n)
            if (!write(buffer)) return false;
    }
    return true;
}

// Can be called again after giving up, as the destructor does: with files_ at 0 there is nothing
// left to unlink.
void FrameStore::remove() {
    writing_ = platform::FileDescriptor();
    for (size_t i = 0; i < files_; ++i) ::unlink(file(i).c_str());
    files_ = 0;
    slots_.clear();
    storedBytes_ = 0;
    recording_ = false;
    complete_ = false;
}

int64_t FrameStore::budget(int64_t scratchLimit, int64_t expectedBytes, int64_t slots, int width, int height,
                           std::optional<int64_t> freeBytes) {
    // x264's statistics: a line of text and a 16-bit offset per macroblock for every frame.
    const int64_t macroblocks = static_cast<int64_t>((width + 15) / 16) * ((height + 15) / 16);
    // For 1920 × 1080 this is 120 × 68 = 8,160 macroblocks, or 16,832 bytes a frame.
    const int64_t stats = slots * (2 * macroblocks + 512);
    int64_t room = scratchLimit - 2 * expectedBytes - stats - kOtherBytes;
    if (freeBytes) room = std::min(room, *freeBytes - 2 * expectedBytes - 1'000'000'000);
    // A store that would be given up part-way is not begun.
    const int64_t frameBytes = static_cast<int64_t>(width) * height * 3 / 2;
    // Dividing the room avoids a large product, and a negative room also ends in 0. The count
    // assumes one stored frame per slot, although add stores a repeated frame once.
    if (slots < 1 || frameBytes < 1 || slots > room / frameBytes) return 0;
    return room;
}

}  // namespace zendry
