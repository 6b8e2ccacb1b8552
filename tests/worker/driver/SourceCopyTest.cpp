/*
 * Checks that a source is copied into scratch just when it is still the file whose facts were read
 * earlier. The tests take facts, alter the file or the folder, and then compare the sentence that
 * copyPrivately throws.
 */
#include "ScratchFixture.hpp"

#include "core/sentences/Refusals.hpp"
#include "worker/driver/SourceIntake.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

class SourceCopyTest : public testing::ScratchFixture {
protected:
    void SetUp() override {
        // The base must run first, as it sets the dir_ that both paths are built on.
        ScratchFixture::SetUp();
        fs::create_directory(originals_ = dir_ / "originals");
        fs::create_directory(scratchPath_ = dir_ / "scratch");
        ::chmod(scratchPath_.c_str(), 0700);
    }
    // The folder is opened outside the try block, so a refusal reported here comes from the copy
    // step; an exception from opening would fail the test.
    std::string copyError(const fs::path& source, const SourceFacts& facts) {
        const ScratchFolder scratch(scratchPath_);
        try {
            sourceintake::copyPrivately(source, facts, scratch, "source-copy.png");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(copied)";
    }
    fs::path originals_;
    fs::path scratchPath_;
};

// The facts were read, then the file changed before it was opened: the descriptor tells.
TEST_F(SourceCopyTest, ASourceThatChangedAfterItsFactsIsRefused) {
    const fs::path source = originals_ / "photo.png";
    spit(source, "first version");
    SourceFacts facts = sourceintake::facts(source);
    EXPECT_EQ(copyError(source, facts), "(copied)");
    EXPECT_EQ(slurp(scratchPath_ / "source-copy.png"), "first version");

    // The facts still describe 13 bytes, while the file now has 23.
    spit(source, "a longer second version");
    EXPECT_EQ(copyError(source, facts), refusals::sourceChanged()) << "grown";

    facts = sourceintake::facts(source);
    // UTIME_OMIT leaves the access time as it is. The size stays the same too, so the modification
    // time alone has to betray the change.
    timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    EXPECT_EQ(copyError(source, facts), refusals::sourceChanged()) << "touched";

    // Another file put in its place, even of the same size and time.
    facts = sourceintake::facts(source);
    const fs::path other = originals_ / "other.png";
    // Size and modification time are both made to match, so the check has to rest on more than
    // these two.
    spit(other, std::string(facts.bytes, 'x'));
    timespec same[2] = {{0, UTIME_OMIT}, facts.modified};
    ::utimensat(AT_FDCWD, other.c_str(), same, 0);
    fs::rename(other, source);
    EXPECT_EQ(copyError(source, facts), refusals::sourceChanged()) << "replaced";

    // A pipe or a link swapped in is never waited on nor followed.
    facts = sourceintake::facts(source);
    fs::remove(source);
    // Opening a pipe for reading normally blocks until a writer comes, and none does here; a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    EXPECT_EQ(copyError(source, facts), refusals::sourceChanged()) << "pipe";
    fs::remove(source);
    fs::create_symlink(originals_ / "elsewhere.png", source);
    // The target exists, so following the link would succeed in opening a file. The refusal
    // therefore comes from the link itself.
    spit(originals_ / "elsewhere.png", "elsewhere");
    EXPECT_EQ(copyError(source, facts), refusals::sourceChanged()) << "link";
}

// The mode is widened after SetUp made the folder private. The source is intact, so the folder is
// the one reason to refuse, and no partial copy may remain.
TEST_F(SourceCopyTest, NothingIsCopiedIntoAFolderThatIsNotPrivate) {
    const fs::path source = originals_ / "photo.png";
    spit(source, "bytes");
    ::chmod(scratchPath_.c_str(), 0777);
    EXPECT_EQ(copyError(source, sourceintake::facts(source)), ScratchFolder::invalid);
    EXPECT_FALSE(fs::exists(scratchPath_ / "source-copy.png"));
}

}  // namespace
}  // namespace zendry
