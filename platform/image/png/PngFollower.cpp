#include "platform/image/PngFollower.hpp"

#include <cstring>
#include <new>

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

bool PNGFollower::await(size_t have, size_t n) try {
    while (bytes_.size() - have < n) {
        // Read into a piece of its own and appended: growing the buffer by a whole piece for each read
        // would clear a megabyte every time the writer has added only a little.
        if (!piece_) piece_ = std::make_unique_for_overwrite<uint8_t[]>(kReadBytes);
        const std::optional<size_t> got = growing_.read(piece_.get(), kReadBytes);
        if (!got || *got == 0) return false;
        bytes_.insert(bytes_.end(), piece_.get(), piece_.get() + *got);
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
    piece_.reset();
    followed_ = same;
    if (same) return std::move(decoded_);
    decoded_.reset();
    return finished.createImage();
}

}  // namespace zendry::platform
