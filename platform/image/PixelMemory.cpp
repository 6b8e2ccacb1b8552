#include "platform/image/PixelMemory.hpp"

#include <sys/mman.h>

#include <utility>

#include "core/jobs/ZendryError.hpp"

namespace zendry::platform {

PixelMemory::PixelMemory(size_t count) {
    if (count == 0) return;
    void* p = mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw ZendryError("Could not allocate the image buffer.");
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
