#include "WorkerRunFixture.hpp"

#include "core/jobs/ConversionPlan.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/process/FileDescriptor.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// These sources are no images: the image route refuses them once it has the working copy.
const std::string kNotAnImage = refusals::unreadableImage();

class SourceIntakeTest : public testing::WorkerRunFixture {
protected:
    // Runs a request for the source and expects a skipped result with that message.
    void expectSkipped(const fs::path& input, const std::string& message,
                       std::optional<std::string> target = std::nullopt) {
        auto json = request(input);
        if (target) json["target"] = *target;
        const Exit exit = runRequest(json);
        ASSERT_EQ(exit.status, 0) << exit.errorOutput;
        EXPECT_EQ(exit.errorOutput, "");
        // Nothing optional is written for a skipped run.
        nlohmann::ordered_json expected;
        expected["version"] = 1;
        expected["outcome"] = "skipped";
        expected["message"] = message;
        expected["originalBytes"] = 0;
        expected["resultBytes"] = 0;
        EXPECT_EQ(resultText(), expected.dump()) << input;
    }
    static bool hasCopy(const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("source-copy.", 0) == 0; });
    }
};

TEST_F(SourceIntakeTest, ItemsThatAreNoPlainFileAreRefusedBeforeAnyCopy) {
    spit(originals_ / "real.png", "bytes");
    fs::create_directory(originals_ / "album");
    fs::create_symlink(originals_ / "real.png", originals_ / "link.png");
    ::mkfifo((originals_ / "pipe.png").c_str(), 0600);
    spit(originals_ / "song.mp3", "ID3");

    struct Case {
        fs::path input;
        std::string message;
    };
    const std::vector<Case> cases{
        {originals_ / "album", refusals::notARegularFile(true)},
        {originals_ / "link.png", refusals::notARegularFile(false)},
        {originals_ / "pipe.png", refusals::notARegularFile(false)},
        {originals_ / "song.mp3", *refusals::unacceptableFile(true, false, false, false, 3, "song.mp3")},
        {originals_ / "gone.png", "The file “gone.png” couldn’t be opened because there is no such file."},
        // Named in the sentence as the row shows it, with a replacement character for the byte outside UTF-8.
        {originals_ / "gone-\xff.png", "The file “gone-\uFFFD.png” couldn’t be opened because there is no such file."},
    };
    for (const auto& k : cases) {
        expectSkipped(k.input, k.message);
        EXPECT_FALSE(hasCopy(scratchNames())) << k.input;
    }
    EXPECT_EQ(slurp(originals_ / "real.png"), "bytes");
}

TEST_F(SourceIntakeTest, SizeLimitsOfTheCopy) {
    const fs::path empty = originals_ / "empty.png";
    spit(empty, "");
    expectSkipped(empty, refusals::emptyFile());

    // Sparse files: the size is what counts.
    const fs::path over = originals_ / "over.png";
    const fs::path limit = originals_ / "limit.png";
    fs::resize_file((spit(over, ""), over), 209'715'201);
    fs::resize_file((spit(limit, ""), limit), 209'715'200);
    fs::remove(scratch_ / "source-copy.png");
    expectSkipped(over, refusals::overSizeLimit());
    EXPECT_FALSE(hasCopy(scratchNames())) << "an oversize file is refused by its facts, before a copy";
    expectSkipped(limit, kNotAnImage);
    EXPECT_EQ(fs::file_size(scratch_ / "source-copy.png"), 209'715'200u);
}

TEST_F(SourceIntakeTest, ThePrivateCopyIsAPlainFileOfOursWithTheExtensionsCase) {
    const fs::path input = originals_ / "Photo.JPG";
    const std::string bytes = "\xFF\xD8\xFF not a real JPEG, but bytes to copy";
    spit(input, bytes);
    ::chmod(input.c_str(), 0644);
    fs::create_hard_link(input, originals_ / "second-name.JPG");
    expectSkipped(input, kNotAnImage);

    const fs::path copy = scratch_ / "source-copy.JPG";
    EXPECT_EQ(slurp(copy), bytes);
    // A failed run leaves its intermediates, and nothing half-written.
    EXPECT_EQ(scratchNames(), (std::vector<std::string>{"request.json", "result.json", "source-copy.JPG"}));
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The original is untouched: bytes, mode and both its names.
    EXPECT_EQ(slurp(input), bytes);
    ASSERT_EQ(::stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_nlink, 2u);

    const fs::path bare = originals_ / "README";
    spit(bare, "plain text");
    expectSkipped(bare, kNotAnImage);
    EXPECT_EQ(slurp(scratch_ / "source-copy."), "plain text");
}

TEST_F(SourceIntakeTest, ALinkPlantedUnderTheCopysNameIsReplacedNotFollowed) {
    const fs::path input = originals_ / "photo.png";
    spit(input, "new bytes");
    const fs::path victim = originals_ / "victim.txt";
    spit(victim, "keep me");
    fs::create_symlink(victim, scratch_ / "source-copy.png");
    expectSkipped(input, kNotAnImage);
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(scratch_ / "source-copy.png"));
    EXPECT_EQ(slurp(scratch_ / "source-copy.png"), "new bytes");
}

TEST_F(SourceIntakeTest, TheKindIsTheContentsForPDFsAndTheNameForVideos) {
    const fs::path disguised = originals_ / "x.png";
    spit(disguised, "%PDF-1.7\n%fake\n");
    expectSkipped(disguised, ConversionPlan::pdfHasNoImageTarget(), "webp");
    // It goes to the PDF route, whose intake cannot read it.
    expectSkipped(disguised, refusals::pdfLockedOrDamaged());

    // A video is read where it is: no private copy.
    fs::remove_all(scratch_ / "source-copy.png");
    const fs::path clip = originals_ / "clip.MOV";
    spit(clip, "%PDF- is not what makes a video");
    expectSkipped(clip, refusals::videoNoPicture());
    EXPECT_FALSE(hasCopy(scratchNames()));

    // Fewer than five bytes are never a PDF, and no image either: named a PDF, it is a damaged one.
    const fs::path tiny = originals_ / "tiny.pdf";
    spit(tiny, "%PDF");
    expectSkipped(tiny, refusals::pdfLockedOrDamaged());
    // An image named a PDF is still read as the image it is (here only its signature, which the image
    // layer cannot read further).
    const fs::path named = originals_ / "photo.pdf";
    spit(named, "\x89PNG\r\n\x1a\n");
    expectSkipped(named, kNotAnImage);
}

TEST_F(SourceIntakeTest, AnImmutableSourceCannotBeMadePrivate) {
    const fs::path input = originals_ / "locked.png";
    spit(input, "locked bytes");
    {
        const platform::FileDescriptor fd(::open(input.c_str(), O_RDONLY));
        ASSERT_TRUE(fd.isOpen());
        int flags = 0;
        const bool set = ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0);
        if (!set) GTEST_SKIP() << "cannot set the immutable flag here";
        expectSkipped(input, "Could not prepare the private working copy.");
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
    }
    EXPECT_EQ(slurp(input), "locked bytes");
}

TEST_F(SourceIntakeTest, AnUnreadableSourceIsRefusedWithItsSentence) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    const fs::path input = originals_ / "secret.png";
    spit(input, "secret");
    ::chmod(input.c_str(), 0);
    expectSkipped(input, refusals::unreadableSource());
}

}  // namespace
}  // namespace zendry
