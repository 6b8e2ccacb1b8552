// New files written into folders where other names may have been planted, and whole writes to descriptors.
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/NewFile.hpp"
#include "tests/helpers/FileBytes.hpp"
#include "tests/helpers/TempFolder.hpp"

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zendry::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

// The span only refers to the text, so the string must outlive its use. A temporary passed within
// a call lasts until that call is over.
std::span<const uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(NewFile, WhatStoodUnderTheNameLosesOnlyThatName) {
    TempFolder folder;
    const fs::path elsewhere = folder.write("elsewhere", "keep me");
    const fs::path linked = folder / "linked";
    fs::create_symlink(elsewhere, linked);
    const fs::path hard = folder / "hard";
    // Two names now lead to the same data, so opening either planted name and writing to it would
    // change the file elsewhere.
    fs::create_hard_link(elsewhere, hard);

    ASSERT_TRUE(writeNewFile(linked, asBytes("through the path")));
    const FileDescriptor dir(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dir.get(), 0);
    ASSERT_TRUE(writeNewFileAt(dir.get(), "hard", asBytes("through the folder")));

    EXPECT_EQ(testing::slurp(elsewhere), "keep me");
    // The count was 2 with the planted hard link; replacing that name brings it back to 1.
    EXPECT_EQ(fs::hard_link_count(elsewhere), 1u);
    for (const auto& [file, bytes] : {std::pair{linked, "through the path"}, std::pair{hard, "through the folder"}}) {
        struct stat st {};
        // lstat does not follow links, so a symlink left in place would show up as one and not as
        // a regular file.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        EXPECT_EQ(st.st_nlink, 1u) << file;
        EXPECT_EQ(testing::slurp(file), bytes);
    }

    // A name that cannot be cleared (a folder) fails and leaves it as it was.
    fs::create_directory(folder / "taken");
    EXPECT_EQ(createNewFileAt(dir.get(), "taken"), -1);
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
}

TEST(NewFile, AFailedWriteLeavesNoPartialFile) {
    TempFolder folder;
    const fs::path file = folder / "big";
    // In a child, so the file size limit binds only there: the write stops part way with EFBIG.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, since a failed expectation in it would not reach
    // the parent. It leaves with _exit to skip the exit handlers it inherited from the test
    // program.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, going over the limit makes the write fail instead of killing the
        // child. Of the 100000 bytes no more than 4096 fit.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string bytes(100'000, 'x');
        const bool ok = writeNewFile(file, asBytes(bytes));
        ::_exit(ok ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: another errno";
    // The status is taken without following links, so even a dangling link under the name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
}

TEST(WriteAll, EveryByteArrivesThroughAPipeAndAClosedReaderIsAnError) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reading(ends[0]), writing(ends[1]);
    // Far more than a pipe holds, so the writer blocks and resumes many times.
    std::string sent(4 << 20, '\0');
    // The pattern does not simply repeat every 256 bytes, so a piece that is lost, doubled or out
    // of order shows up in the comparison.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 7);
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        // Only a result of 0 ends the loop; a failed read is tried again.
        for (ssize_t n; (n = ::read(reading.get(), buffer, sizeof buffer)) != 0;)
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
    });
    const bool ok = writeAll(writing.get(), sent.data(), sent.size());
    // Closing the last writing end gives the reader its end of file. Without it the join would
    // never return.
    writing = FileDescriptor();
    reader.join();
    EXPECT_TRUE(ok);
    // Comparing inside EXPECT_TRUE keeps 4 MiB of data out of the failure message.
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";

    int again[2];
    ASSERT_EQ(::pipe2(again, O_CLOEXEC), 0);
    ::close(again[0]);
    const FileDescriptor orphan(again[1]);
    // By default writing to a pipe without a reader raises SIGPIPE and ends the process. Ignoring
    // it turns the case into an EPIPE error, and the old handler is restored afterwards.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(writeAll(orphan.get(), "x", 1));
    EXPECT_EQ(errno, EPIPE);
    ::signal(SIGPIPE, previous);
}

TEST(ReadFully, ReadsStopOnlyAtTheEndAndAnErrorIsToldApartFromIt) {
    TempFolder folder;
    const FileDescriptor file(::open(folder.write("ten", "0123456789").c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[16] = {};
    EXPECT_EQ(readFully(file.get(), buffer, 4), 4u);
    // The first call moved the file position to 4, so 6 of the 10 bytes remain although 16 are
    // asked for.
    EXPECT_EQ(readFully(file.get(), buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(readFullyAt(file.get(), 7, buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // Starting exactly at the end is no error: the result is 0 and not none.
    EXPECT_EQ(readFullyAt(file.get(), 10, buffer, sizeof buffer), 0u);

    // A folder can be opened for reading, but reading bytes from it fails with EISDIR.
    const FileDescriptor dir(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    errno = 0;
    EXPECT_EQ(readFullyAt(dir.get(), 0, buffer, sizeof buffer), std::nullopt);
    EXPECT_EQ(errno, EISDIR);
}

TEST(CopyAll, CopiesEveryPieceAndTellsAReadOrWriteFailure) {
    TempFolder folder;
    std::string sent(1000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 37 + i / 11);
    const FileDescriptor from(::open(folder.write("from", sent).c_str(), O_RDONLY | O_CLOEXEC));
    // The piece size of 7 used below gives 142 full pieces, 994 bytes, and a last one of 6.
    const FileDescriptor to(createNewFile(folder / "to"));
    // A piece that does not divide the size, so the last one is short.
    EXPECT_EQ(copyAll(from.get(), to.get(), 7), sent.size());
    EXPECT_TRUE(testing::slurp(folder / "to") == sent);

    // Reading a folder fails, and so does writing to a descriptor open only for reading.
    const FileDescriptor dir(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The source is opened anew because the first descriptor now stands at the end of the file.
    // With nothing to read, the write that should fail would not be attempted.
    const FileDescriptor source(::open((folder / "from").c_str(), O_RDONLY | O_CLOEXEC));
    const FileDescriptor readOnly(::open((folder / "to").c_str(), O_RDONLY | O_CLOEXEC));
    struct Case {
        int from, to, error;
    };
    for (const Case& c : {Case{dir.get(), to.get(), EISDIR}, Case{source.get(), readOnly.get(), EBADF}}) {
        // Cleared so that an errno left by an earlier call cannot pass for the expected one.
        errno = 0;
        EXPECT_EQ(copyAll(c.from, c.to), std::nullopt);
        EXPECT_EQ(errno, c.error);
    }
}

}  // namespace
}  // namespace zendry::platform
