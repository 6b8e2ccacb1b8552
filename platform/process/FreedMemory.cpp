#include "platform/process/FreedMemory.hpp"

#include <malloc.h>

namespace zendry::platform {

void limitRetainedMemory() {
#if defined(__GLIBC__)
    constexpr int threshold = 1 << 20;
    mallopt(M_ARENA_MAX, 4);
    // Setting them also stops the allocator from raising them after each large free.
    mallopt(M_MMAP_THRESHOLD, threshold);
    mallopt(M_TRIM_THRESHOLD, threshold);
#endif
}

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace zendry::platform
