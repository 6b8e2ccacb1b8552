#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/process/FileDescriptor.hpp"

namespace zendry::platform {

// A file that another process is still writing, read as it grows: it is opened once it appears, each read
// gives what has been written since the last one or waits for more, and the reads end once the writer has
// ended and everything it wrote has been read. The file must not exist when reading starts, so that the one
// opened is the one being written; it must be a regular file that is only ever appended to.
class FollowedFile {
public:
    explicit FollowedFile(std::filesystem::path file);
    FollowedFile(const FollowedFile&) = delete;
    FollowedFile& operator=(const FollowedFile&) = delete;

    // The writer has ended (from any thread): a read waiting for more wakes at once.
    void writerEnded();
    // Up to `size` bytes into `into`, waiting for the writer as needed; 0 at the end of the file once the
    // writer has ended; none when the file cannot be read (or never appeared).
    std::optional<size_t> read(void* into, size_t size);
    // Whether the file as it now stands holds exactly the bytes read so far.
    bool readWhole() const;

private:
    std::filesystem::path file_;
    std::atomic<bool> ended_{false};
    FileDescriptor fd_;
    FileDescriptor wake_;
    off_t read_ = 0;
};

}  // namespace zendry::platform
