#pragma once

#include <cstddef>
#include <cstdint>

namespace zendry::platform {

// A zero-filled block of pixel memory outside the heap (a private anonymous mapping), released
// when its owner goes. Move-only: exactly one owner unmaps it.
class PixelMemory {
public:
    PixelMemory() = default;
    // Throws ZendryError "Could not allocate the image buffer." when the mapping fails.
    explicit PixelMemory(size_t count);
    ~PixelMemory();
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zendry::platform
