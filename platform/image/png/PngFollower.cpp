#include "platform/image/PngFollower.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/image/png/PngDetail.hpp"

namespace zendry::platform {

namespace {

// Each read takes up to this much of what the writer has added.
constexpr size_t kReadBytes = size_t{1} << 20;
// How long the reader waits for the writer between looks; the writer adds tens of kilobytes meanwhile.
constexpr auto kPause = std::chrono::milliseconds(1);

void readFollowed(png_structp p, png_bytep out, size_t n) {
    auto* reader = static_cast<std::pair<PNGFollower*, size_t>*>(png_get_io_ptr(p));
    if (!reader->first->await(reader->second, n)) png_error(p, "Read past end of data");
    std::memcpy(out, reader->first->bytes().data() + reader->second, n);
    reader->second += n;
}

}  // namespace

PNGFollower::PNGFollower(std::filesystem::path file, RowsRead rowsRead)
    : file_(std::move(file)), rowsRead_(std::move(rowsRead)) {
    thread_ = std::thread([this] { follow(); });
}

PNGFollower::~PNGFollower() {
    writerEnded();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void PNGFollower::writerEnded() { ended_.store(true, std::memory_order_release); }

bool PNGFollower::await(size_t have, size_t n) try {
    while (bytes_.size() - have < n) {
        // What is read after the writer is seen to have ended is all there will be.
        const bool last = ended_.load(std::memory_order_acquire);
        if (fd_ < 0) {
            fd_ = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) return false;
            if (fd_ < 0 && (errno != ENOENT || last)) return false;
        }
        ssize_t got = 0;
        if (fd_ >= 0) {
            const size_t before = bytes_.size();
            bytes_.resize(before + kReadBytes);
            got = ::read(fd_, bytes_.data() + before, kReadBytes);
            bytes_.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
            if (got < 0 && errno != EINTR && errno != EAGAIN) return false;
        }
        if (got > 0) continue;
        if (last) return false;
        std::this_thread::sleep_for(kPause);
    }
    return true;
} catch (const std::bad_alloc&) {
    return false;  // never thrown through libpng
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
        decoded_ = png::decodeRows(h, chunks, &rowsRead_);
    } catch (...) {
        // An image that cannot be held here is decoded afresh, and fails there as it would.
        decoded_.reset();
    }
}

std::optional<Bitmap> PNGFollower::image(const ImageSource& finished) {
    writerEnded();
    if (thread_.joinable()) thread_.join();
    const Bytes file = finished.bytes();
    const bool same = decoded_ && finished.typeIdentifier() == "public.png" && file.size() >= bytes_.size() &&
                      std::memcmp(file.data(), bytes_.data(), bytes_.size()) == 0 &&
                      png::walkChunks(file).cicp == cicp_;
    std::vector<uint8_t>().swap(bytes_);
    followed_ = same;
    if (same) return std::move(decoded_);
    decoded_.reset();
    return finished.createImage();
}

}  // namespace zendry::platform
