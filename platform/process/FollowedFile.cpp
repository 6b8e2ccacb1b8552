#include "platform/process/FollowedFile.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zendry::platform {

namespace {

// How long a read waits for the writer between looks; the end of the writer wakes it at once.
constexpr int kPauseMilliseconds = 1;

}  // namespace

FollowedFile::FollowedFile(std::filesystem::path file)
    : file_(std::move(file)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void FollowedFile::writerEnded() {
    ended_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    if (wake_.isOpen()) (void)!::write(wake_.get(), &one, sizeof one);
}

std::optional<size_t> FollowedFile::read(void* into, size_t size) {
    for (;;) {
        // What is read after the writer is seen to have ended is all there will be.
        const bool last = ended_.load(std::memory_order_acquire);
        if (!fd_.isOpen()) {
            fd_ = FileDescriptor(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat st {};
            if (fd_.isOpen() && (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))) return std::nullopt;
            if (!fd_.isOpen() && (errno != ENOENT || last)) return std::nullopt;
        }
        if (fd_.isOpen()) {
            const ssize_t got = ::read(fd_.get(), into, size);
            if (got > 0) {
                read_ += got;
                return static_cast<size_t>(got);
            }
            if (got < 0 && errno != EINTR && errno != EAGAIN) return std::nullopt;
            if (got == 0 && last) return size_t{0};
        }
        pollfd wake{wake_.get(), POLLIN, 0};
        if (::poll(&wake, wake_.isOpen() ? 1 : 0, kPauseMilliseconds) < 0 && errno != EINTR) return std::nullopt;
    }
}

bool FollowedFile::readWhole() const {
    struct stat st {};
    return fd_.isOpen() && ::fstat(fd_.get(), &st) == 0 && st.st_size == read_;
}

}  // namespace zendry::platform
