#include "platform/image/PixelMemory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

#include "base/ZendryError.hpp"

namespace zendry::platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// A large buffer on huge-page boundaries, asked to be backed by huge pages: a decoder's first writes into
// a new image otherwise take a page fault every 4 KiB, which costs more than the decoding of some formats.
// Where the system gives no huge pages, the buffer is simply made of small ones.
void* mapLarge(size_t count) {
    const size_t padded = count + kHugePage;
    void* p = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return p;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = start + padded;
    if (aligned > start) munmap(p, aligned - start);
    if (end > aligned + count) munmap(reinterpret_cast<void*>(aligned + count), end - (aligned + count));
    (void)madvise(reinterpret_cast<void*>(aligned), count, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

PixelMemory::PixelMemory(size_t count) {
    if (count == 0) return;
    void* p = count >= 2 * kHugePage ? mapLarge(count)
                                     : mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw ZendryError(ErrorCode::imageBufferUnavailable);
    data_ = static_cast<uint8_t*>(p);
    size_ = count;
}

PixelMemory::~PixelMemory() {
    if (data_) munmap(data_, size_);
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        if (data_) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace zendry::platform
