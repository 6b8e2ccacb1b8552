// The owner of one descriptor: an explicit close that reports, and a quiet one on the way out.
#include "platform/process/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zendry::platform {
namespace {

TEST(FileDescriptor, CloseEndsTheDescriptorAtOnceAndReportsAFailure) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    EXPECT_TRUE(writing.close());
    EXPECT_FALSE(writing.isOpen());
    // The pipe's last writer is gone: the reader sees the end at once instead of waiting.
    char byte = 0;
    EXPECT_EQ(::read(reading.get(), &byte, 1), 0);
    EXPECT_TRUE(writing.close()) << "nothing left to close";

    // A close the kernel refuses is reported with its errno, and the descriptor is let go of all the same.
    FileDescriptor stolen(::dup(reading.get()));
    ASSERT_TRUE(stolen.isOpen());
    ASSERT_EQ(::close(stolen.get()), 0);
    errno = 0;
    EXPECT_FALSE(stolen.close());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(stolen.isOpen());
}

TEST(FileDescriptor, ClosingOnTheWayOutLeavesErrnoAsItWas) {
    int fd = ::dup(STDERR_FILENO);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0);
    {
        // Its close fails (EBADF); the error read before it must stand.
        const FileDescriptor gone(fd);
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
    FileDescriptor replaced(::dup(STDERR_FILENO));
    ASSERT_GE(fd = replaced.get(), 0);
    ASSERT_EQ(::close(fd), 0);
    errno = EIO;
    replaced = FileDescriptor();
    EXPECT_EQ(errno, EIO);
}

}  // namespace
}  // namespace zendry::platform
