/*
 * Checks that the staged x264 is recognised by a digest of its code, and that the bytes checked
 * are the bytes run. Each fixture test gets its own scratch folder and a fresh copy of the staged
 * program, which it alters in one way and offers to the pin. The later tests replace a file after
 * its check and probe the digest on a built Mach-O image, where the UUID and signature must not
 * count but code must.
 */
#include "core/video/X264Pin.hpp"

#include "core/imaging/MachOFixture.hpp"
#include "platform/process/Process.hpp"
#include "platform/process/VerifiedExecutable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::MachO;

const fs::path kStagedX264 = fs::path(ZENDRY_STAGE_LIBEXEC) / "x264";

Bytes readFile(const fs::path& path) {
    // A file that cannot be opened reads as empty, so callers check for existence first where that
    // matters.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes, fs::perms perms) {
    // The temporary stream closes at the end of this statement, so the permissions go onto a
    // finished file that is no longer open for writing, which Linux would refuse to execute. An
    // existing file is rewritten in place, not replaced by a new one.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
    fs::permissions(path, perms);
}

// Runs the program with the arguments and gives what it wrote to standard output and error.
std::string runAndRead(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& log) {
    platform::SpawnOptions options;
    options.executable = program;
    // The first argument is the program's own name, so the caller's arguments start at the second
    // place.
    options.arguments = {"x264"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.logFile = log;
    const auto spawned = platform::spawnProcess(options);
    EXPECT_EQ(spawned.error, 0);
    int status = 0;
    ::waitpid(spawned.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The log is read only after the wait, when the program has finished writing.
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class X264Pin : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zendry-x264pin-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so the folder is taken from the pattern
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(fs::exists(kStagedX264)) << "x264 is not staged: run scripts/setup";
        pinned_ = readFile(kStagedX264);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    // The staged program's bytes; tests change copies and keep this as the reference.
    Bytes pinned_;
};

TEST_F(X264Pin, TheInstalledBuildIsThePinnedOne) {
    // Fails when the tool setup installs another x264 build: pin the new one (its digest is printed).
    const auto digest = x264pin::codeDigest(pinned_);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, x264pin::codeSHA256) << "installed x264 digest: " << *digest;
    EXPECT_TRUE(x264pin::isPinned(kStagedX264));

    const auto verified = x264pin::verified(kStagedX264);
    ASSERT_TRUE(verified);
    const std::string out = runAndRead(verified->runnablePath(), {"--version"}, dir_ / "version.log");
    // Only the first line is compared; with no newline, find gives npos and substr keeps the whole
    // output.
    EXPECT_EQ(out.substr(0, out.find('\n')), x264pin::versionLine);
}

TEST_F(X264Pin, OnlyAnExecutableCopyOfTheSameCodeIsAccepted) {
    const auto perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    // The build id is the linker's name for the build, like a Mach-O UUID: changing it keeps the pin.
    const uint8_t note[] = {4, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0};
    const auto it = std::search(pinned_.begin(), pinned_.end(), std::begin(note), std::end(note));
    ASSERT_NE(it, pinned_.end()) << "the pinned build has no build id";
    Bytes otherId = pinned_;
    const auto id = (it - pinned_.begin()) + long(sizeof note);
    // The id is the 20 bytes right after the 16-byte pattern. Flipping every bit makes each of
    // them differ while the file's size and layout stay the same.
    std::transform(otherId.begin() + id, otherId.begin() + id + 20, otherId.begin() + id, [](uint8_t b) { return b ^ 0xFF; });
    writeFile(dir_ / "renamed-build", otherId, perms);
    EXPECT_TRUE(x264pin::isPinned(dir_ / "renamed-build"));

    Bytes patched = pinned_;
    // One flipped bit in the middle leaves the size unchanged, so only a look at the contents can
    // tell this copy apart.
    patched[patched.size() / 2] ^= 0x01;
    writeFile(dir_ / "patched", patched, perms);
    EXPECT_FALSE(x264pin::isPinned(dir_ / "patched"));

    // The bytes are the pinned ones, so the missing execute permission alone must cause the
    // refusal.
    writeFile(dir_ / "not-executable", pinned_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(x264pin::isPinned(dir_ / "not-executable"));

    Bytes truncated(pinned_.begin(), pinned_.begin() + 4096);
    writeFile(dir_ / "truncated", truncated, perms);
    EXPECT_FALSE(x264pin::isPinned(dir_ / "truncated"));

    fs::create_directory(dir_ / "folder");
    EXPECT_FALSE(x264pin::isPinned(dir_ / "folder"));
    EXPECT_FALSE(x264pin::isPinned(dir_ / "missing"));
    EXPECT_FALSE(x264pin::isPinned(""));

    fs::create_symlink(kStagedX264, dir_ / "link");
    EXPECT_TRUE(x264pin::isPinned(dir_ / "link"));
}

TEST_F(X264Pin, TheCheckedBytesAreWhatRunsEvenWhenTheFileIsReplaced) {
    const auto perms = fs::perms::owner_all;
    const fs::path copy = dir_ / "x264";
    writeFile(copy, pinned_, perms);
    auto verified = x264pin::verified(copy);
    ASSERT_TRUE(verified);

    // Rewritten in place and then swapped for another program after the check.
    writeFile(copy, Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'e', 'c', 'h', 'o', ' ', 's', 'w', 'a', 'p', '\n'}, perms);
    // copy_file without options fails on an existing target, so the rename frees the path first.
    // Afterwards the old file holds a script and the path leads to another program.
    fs::rename(copy, dir_ / "old");
    fs::copy_file("/bin/true", copy);

    // The four-iterator form also compares lengths, so a shortened copy would fail.
    EXPECT_TRUE(std::equal(verified->bytes().begin(), verified->bytes().end(), pinned_.begin(), pinned_.end()));
    const std::string out = runAndRead(verified->runnablePath(), {"--version"}, dir_ / "version.log");
    EXPECT_EQ(out.substr(0, out.find('\n')), x264pin::versionLine);

    // Moved, the sealed copy still runs; the moved-from value holds nothing.
    platform::VerifiedExecutable moved = std::move(*verified);
    // The optional still holds its moved-from value, so asking it for its bytes is allowed.
    EXPECT_TRUE(verified->bytes().empty());
    EXPECT_EQ(moved.bytes().size(), pinned_.size());
}

TEST(X264PinDigest, MachOBuildsDifferingOnlyInUuidAndSignatureAgree) {
    const auto digest = x264pin::codeDigest(MachO().bytes);
    ASSERT_TRUE(digest);
    MachO other;
    // A load command starts with its type and size, four bytes each, so the 16 UUID bytes begin at
    // offset 8.
    for (size_t i = 0; i < 16; ++i) other.bytes[MachO::uuidAt + 8 + i] = uint8_t(i);
    other.bytes.back() ^= 0xFF;  // inside the signature blob
    EXPECT_EQ(x264pin::codeDigest(other.bytes), digest);

    MachO code;
    code.bytes[MachO::codeAt] ^= 1;
    EXPECT_NE(x264pin::codeDigest(code.bytes), digest);

    MachO shortCommand;
    // This overwrites the command's size field with 4, less than the 8 bytes its type and size
    // take up, so the command cannot be valid.
    fixture::put32(shortCommand.bytes, MachO::textAt + 4, 4);
    EXPECT_FALSE(x264pin::codeDigest(shortCommand.bytes));
    MachO cut;
    cut.bytes.resize(31);
    EXPECT_FALSE(x264pin::codeDigest(cut.bytes));
    // A script is neither kind of program, so it gets no digest at all.
    EXPECT_FALSE(x264pin::codeDigest(Bytes{'#', '!', '/', 'b', 'i', 'n'}));
}

}  // namespace
}  // namespace zendry
