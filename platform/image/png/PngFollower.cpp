#include "platform/image/PngFollower.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

#include "base/ZendryError.hpp"
#include "platform/dispatch/ReleaseAside.hpp"
#include "platform/image/png/PngDetail.hpp"

namespace zendry::platform {

namespace {

// Each read takes up to this much of what the writer has added.
constexpr size_t kReadBytes = size_t{1} << 20;

void readFollowed(png_structp p, png_bytep out, size_t n) {
    auto* reader = static_cast<std::pair<PNGFollower*, size_t>*>(png_get_io_ptr(p));
    if (!reader->first->await(reader->second, n)) png_error(p, "Read past end of data");
    std::memcpy(out, reader->first->bytes().data() + reader->second, n);
    reader->second += n;
}

// Hands the rows a decode tells of to `told` on a thread of its own, so that what is done with them runs
// beside the decode instead of holding up its reading. Counts told while the thread is busy are taken
// together. Without a thread to be had, `told` runs on the decoding thread as before.
class RowsHandOff {
public:
    explicit RowsHandOff(const RowsRead& told) : told_(told) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~RowsHandOff() { settle(); }
    RowsHandOff(const RowsHandOff&) = delete;
    RowsHandOff& operator=(const RowsHandOff&) = delete;

    // Rows [0, rows) of `partial` are in; `partial` stays where it is until settle.
    void tell(const Bitmap& partial, int rows) {
        if (!thread_.joinable()) {
            told_(partial, rows);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            partial_ = &partial;
            rows_ = rows;
        }
        wake_.notify_one();
    }
    // Waits until everything told has been handed on; the bitmap is not looked at again.
    void settle() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // Whether handing rows on threw: what was made of them does not count.
    bool failed() const { return failed_; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        int handed = 0;
        for (;;) {
            wake_.wait(lock, [&] { return rows_ > handed || ended_; });
            if (rows_ <= handed) return;
            const Bitmap* partial = partial_;
            const int rows = rows_;
            lock.unlock();
            if (!failed_) {
                try {
                    told_(*partial, rows);
                } catch (...) {
                    failed_ = true;
                }
            }
            lock.lock();
            handed = rows;
        }
    }

    const RowsRead& told_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const Bitmap* partial_ = nullptr;
    int rows_ = 0;
    bool ended_ = false;
    bool failed_ = false;  // written by the thread, read after it is joined
    std::thread thread_;  // last: it starts once the members it uses are made
};

// The most a stored (uncompressed) PNG of this header takes, with room for its chunk framing and
// ancillary chunks; none for a header that is not decoded anyway.
std::optional<size_t> storedSize(const png::ChunkFacts& chunks) {
    if (!chunks.haveHeader || !decodableSize(chunks.width, chunks.height)) return std::nullopt;
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = chunks.colourType >= 0 && chunks.colourType <= 6 ? kChannels[chunks.colourType] : 0;
    if (channels == 0 || chunks.bitDepth < 1 || chunks.bitDepth > 16) return std::nullopt;
    const uint64_t rowBytes = 1 + (uint64_t{chunks.width} * channels * chunks.bitDepth + 7) / 8;
    const uint64_t raw = rowBytes * chunks.height;
    return static_cast<size_t>(raw + raw / 128 + (uint64_t{1} << 16));
}

}  // namespace

PNGFollower::PNGFollower(std::filesystem::path file, RowsRead rowsRead)
    : file_(std::move(file)), growing_(file_), rowsRead_(std::move(rowsRead)) {
    thread_ = std::thread([this] { follow(); });
}

PNGFollower::~PNGFollower() {
    writerEnded();
    if (thread_.joinable()) thread_.join();
}

void PNGFollower::writerEnded() { growing_.writerEnded(); }

void PNGFollower::makeRoom(size_t size) {
    if (size <= bytes_.size()) return;
    PixelMemory larger(std::max({size, bytes_.size() * 2, kReadBytes}));
    if (read_ > 0) std::memcpy(larger.data(), bytes_.data(), read_);
    bytes_ = std::move(larger);
}

bool PNGFollower::await(size_t have, size_t n) try {
    while (read_ - have < n) {
        // Straight into the buffer: room that is not written yet costs no memory.
        makeRoom(read_ + 1);
        const std::optional<size_t> got = growing_.read(bytes_.data() + read_, std::min(kReadBytes, bytes_.size() - read_));
        if (!got || *got == 0) return false;
        read_ += *got;
    }
    return true;
} catch (...) {
    return false;  // never thrown through libpng; no room for the file is a decode that did not happen
}

void PNGFollower::follow() {
    try {
        png::ReadHandle h;
        if (!h.info) return;
        std::pair<PNGFollower*, size_t> reader{this, 0};
        png_set_read_fn(h.png, &reader, readFollowed);
        png::setReadLimits(h.png);
        if (!png::readInfo(h)) return;
        // libpng stops at the first image data: every chunk the decode looks at has been read.
        const png::ChunkFacts chunks = png::walkChunks(Bytes(bytes_.data(), reader.second));
        cicp_ = chunks.cicp;
        // The whole file is held: room for a stored PNG of this size is made once, instead of the buffer
        // being copied each time it doubles. A compressed file leaves most of it untouched.
        if (const std::optional<size_t> room = storedSize(chunks)) {
            try {
                makeRoom(*room);
            } catch (const ZendryError&) {
            }
        }
        if (!rowsRead_) {
            decoded_ = png::decodeRows(h, chunks);
            return;
        }
        RowsHandOff handOff(rowsRead_);
        const png::RowWatch watch{[&](const Bitmap& partial, int rows) { handOff.tell(partial, rows); },
                                  [&] { handOff.settle(); }};
        decoded_ = png::decodeRows(h, chunks, &watch);
        if (handOff.failed()) decoded_.reset();
    } catch (...) {
        // An image that cannot be held here is decoded afresh, and fails there as it would.
        decoded_.reset();
    }
}

std::optional<Bitmap> PNGFollower::image(const ImageSource& finished) {
    writerEnded();
    if (thread_.joinable()) thread_.join();
    const Bytes file = finished.bytes();
    const bool same = decoded_ && finished.typeIdentifier() == "public.png" && file.size() >= read_ &&
                      std::memcmp(file.data(), bytes_.data(), read_) == 0 && png::walkChunks(file).cicp == cicp_;
    // As large as the file: the tool that comes next need not wait for it to be unmapped.
    releaseAside(std::move(bytes_));
    bytes_ = PixelMemory();
    read_ = 0;
    followed_ = same;
    if (same) return std::move(decoded_);
    decoded_.reset();
    return finished.createImage();
}

}  // namespace zendry::platform
