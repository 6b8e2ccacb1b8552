#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace zendry::platform {

// Owns one open file descriptor and closes it when it goes. A close on the way out is ignored and leaves
// errno as it was, so an error read just before still stands; where the close is part of saving a file,
// `close()` reports it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { quietClose(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            quietClose();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now: false, with errno, when the close failed (written data may not have reached the file).
    // The descriptor is gone either way; closing one that is not open succeeds.
    bool close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void quietClose() {
        if (fd_ < 0) return;
        const int saved = errno;
        ::close(release());
        errno = saved;
    }

    int fd_;
};

}  // namespace zendry::platform
