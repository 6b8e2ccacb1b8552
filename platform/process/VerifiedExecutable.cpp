/*
 * Copies a program file into an anonymous memory file, seals it against change and maps it
 * read-only, so that one object holds both the bytes to check and the descriptor to run. load does
 * every step that can fail and returns nothing at the first failure, so a constructed object
 * starts with a live mapping. Moves hand over descriptor, mapping and size together, which leaves
 * a single owner to unmap.
 */
#include "platform/process/VerifiedExecutable.hpp"

#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace zendry::platform {
namespace {

using Descriptor = FileDescriptor;

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int makeMemoryFile() {
    // Kernels that restrict executable memory files want MFD_EXEC; older ones reject the flag.
    int fd = ::memfd_create("zendry-verified", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create("zendry-verified", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return fd;
}

}  // namespace

std::optional<VerifiedExecutable> VerifiedExecutable::load(const std::filesystem::path& path) {
    Descriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));  // a FIFO must not block the open
    if (source.get() < 0) return std::nullopt;
    struct stat info {};
    // Asked of the open descriptor, so the answer concerns the very file that is copied below.
    if (::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The permission of the opened file itself, not of whatever the path names by now.
    if (::access(descriptorPath(source.get()).c_str(), X_OK) != 0) return std::nullopt;

    Descriptor copy(makeMemoryFile());
    if (copy.get() < 0) return std::nullopt;
    const auto size = copyAll(source.get(), copy.get());
    // An empty file ends here, as mmap refuses a length of zero.
    if (!size || *size == 0) return std::nullopt;
    // Sealed only after the copy, because the write seal would refuse the copy's own writes.
    // F_SEAL_SEAL then fixes the set of seals itself.
    if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return std::nullopt;
    void* mapped = ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, copy.get(), 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    return VerifiedExecutable(std::move(copy), static_cast<const uint8_t*>(mapped), *size);
}

VerifiedExecutable::VerifiedExecutable(VerifiedExecutable&& other) noexcept
    : descriptor_(std::move(other.descriptor_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

VerifiedExecutable& VerifiedExecutable::operator=(VerifiedExecutable&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its address is overwritten, or it would stay mapped. The
        // self-check keeps this from destroying the value being moved.
        release();
        descriptor_ = std::move(other.descriptor_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

VerifiedExecutable::~VerifiedExecutable() { release(); }

void VerifiedExecutable::release() {
    // A moved-from object has null data and unmaps nothing. The size must still be the mapped
    // length here, so it is cleared afterwards.
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    descriptor_ = FileDescriptor();
    data_ = nullptr;
    size_ = 0;
}

// The path holds only while this object keeps its descriptor open: with descriptor 7 it is
// "/proc/self/fd/7".
std::filesystem::path VerifiedExecutable::runnablePath() const { return descriptorPath(descriptor_.get()); }

}  // namespace zendry::platform
