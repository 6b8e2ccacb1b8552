/*
 * Tests the path a dropped file takes into the queue and the path a finished result takes back to
 * disk. The first half needs no real files: it gives URL strings, job lists and byte counts to
 * functions and compares what comes back. The second half works in a scratch folder made for each
 * test, and where mounting is allowed it adds tiny tmpfs volumes to bring about full-disk and
 * read-only failures for real. Expected user messages are either spelled out or taken from the
 * refusals functions, so the choice of sentence is checked as well as the failure.
 */
#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/imaging/ReadySaving.hpp"
#include "core/jobs/Publication.hpp"
#include "core/jobs/QueueAdmission.hpp"
#include "core/sentences/Refusals.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <system_error>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// Builds a list whose sources are /f/existing-0.png, /f/existing-1.png and so on, so a test can
// name one of them as a duplicate. The ids are random and play no part in the expectations.
std::vector<Job> jobsIn(int count, JobState state = JobState::ready) {
    std::vector<Job> jobs;
    for (int i = 0; i < count; ++i) {
        Job j(Uuid::random(), "/f/existing-" + std::to_string(i) + ".png");
        j.state = state;
        jobs.push_back(j);
    }
    return jobs;
}

TEST(QueueAdmission, CapacityDuplicatesAndNonFiles) {
    using queueadmission::admit;
    // 48 of 50 places are taken, so the first two files go in and the third is the one counted in
    // the refusal. Admission is partial and in drop order, not all or nothing.
    auto r = admit({"file:///f/a.png", "file:///f/b.png", "file:///f/c.png"}, jobsIn(48), 50);
    EXPECT_EQ(r.accepted, (std::vector<fs::path>{"/f/a.png", "/f/b.png"}));
    EXPECT_EQ(r.refusal, "1 file wasn't added: the list holds 50. Clear finished files, then add it again.");

    // With no place left nothing is accepted, and a count of two switches the sentence to its
    // plural form.
    r = admit({"file:///f/a.png", "file:///f/b.png"}, jobsIn(50, JobState::queued), 50);
    EXPECT_TRUE(r.accepted.empty());
    EXPECT_EQ(r.refusal, "2 files weren't added: the list holds 50. Clear finished files, then add them again.");

    std::vector<Job> jobs = jobsIn(2);
    jobs[0].state = JobState::running;  // existing-0 busy, existing-1 ready
    // Seven URLs yield three files. The web address, the second x.png, the running existing-0 and
    // the file on another host are dropped silently. The ready existing-1 may be added again, and
    // localhost counts as this machine, with %20 decoded to a space.
    r = admit({"file:///f/x.png", "https://example.invalid/y.png", "file:///f/x.png", "file:///f/existing-0.png",
               "file:///f/existing-1.png", "file://localhost/f/sp%20ace.png", "file://otherhost/f/z.png"},
              jobs, 50);
    EXPECT_EQ(r.accepted, (std::vector<fs::path>{"/f/x.png", "/f/existing-1.png", "/f/sp ace.png"}));
    EXPECT_FALSE(r.refusal);

    // With the queue full, duplicates and non-files are skipped without being counted.
    std::vector<Job> full = jobsIn(50, JobState::queued);
    r = admit({full[3].source.string().insert(0, "file://"), "mailto:a@b", "file:///f/new.png"}, full, 50);
    EXPECT_EQ(r.refusal, refusals::queueFull(1));

    // A name that is not valid UTF-8 is taken byte for byte, percent-encoded or not.
    r = admit({"file:///f/bad-%FF%FE.png", "file:///f/raw-\xff.png"}, {}, 50);
    EXPECT_EQ(r.accepted, (std::vector<fs::path>{"/f/bad-\xff\xfe.png", "/f/raw-\xff.png"}));
    EXPECT_FALSE(r.refusal);
    // An empty drop gives a default Admission, with no refusal text.
    EXPECT_EQ(admit({}, {}, 50), queueadmission::Admission{});
}

TEST(DroppedFiles, KeepsOrderAndCallsOnce) {
    int calls = 0;
    std::vector<std::string> got;
    // The missing middle entry is dropped and the other two keep their order. The counter is read
    // right after the call, so the callback has to run before collect returns.
    droppedfiles::collect({std::string("file:///a"), std::nullopt, std::string("file:///c")},
                          [&](std::vector<std::string> urls) {
                              ++calls;
                              got = std::move(urls);
                          });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, (std::vector<std::string>{"file:///a", "file:///c"}));
    // An empty drop still calls back, with an empty list, so a caller waiting for the result is
    // not left hanging.
    droppedfiles::collect({}, [&](std::vector<std::string> urls) {
        ++calls;
        EXPECT_TRUE(urls.empty());
    });
    EXPECT_EQ(calls, 2);
}

// The required saving is one percent of the original rounded up, with a floor of 256 bytes. 25'500
// gives 255 and is lifted to 256, while 25'601 gives 256.01 and rounds up to 257.
TEST(ReadySaving, RequiredBytesAndWorth) {
    using namespace readysaving;
    EXPECT_EQ(requiredBytes(25'500), 256);
    EXPECT_EQ(requiredBytes(25'501), 256);
    EXPECT_EQ(requiredBytes(25'600), 256);
    EXPECT_EQ(requiredBytes(25'601), 257);
    EXPECT_EQ(requiredBytes(0), 256);
    // The judged flag must not change any of these answers, so each one is checked with both
    // values.
    for (bool judged : {true, false}) {
        // Saving exactly the required 256 bytes is enough; the next line saves 255 and fails.
        EXPECT_TRUE(isWorthPublishing(25'500, 25'244, judged));
        EXPECT_FALSE(isWorthPublishing(25'500, 25'245, judged));
        EXPECT_TRUE(isWorthPublishing(1'000'000, 990'000, judged));
        EXPECT_FALSE(isWorthPublishing(1'000'000, 990'001, judged));
        // Saving 99 of 100 bytes is still below the floor of 256.
        EXPECT_FALSE(isWorthPublishing(100, 1, judged));
        // An empty result is turned down although its 1000 saved bytes would pass the floor.
        EXPECT_FALSE(isWorthPublishing(1000, 0, judged));
        EXPECT_FALSE(isWorthPublishing(0, 0, judged));
        EXPECT_FALSE(isWorthPublishing(5000, 5000, judged));
    }
}

// Gives each test its own folder and removes it afterwards, together with the volumes mounted
// inside it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zendry-save-" + Uuid::random().string());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Volumes have to go before the folder, because a mount point cannot be removed while
        // something is mounted on it. MNT_DETACH unhooks the volume even if a file on it is still
        // open.
        for (const auto& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }
    fs::path write(const fs::path& p, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const fs::path& p) {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A small tmpfs of our own; tests that need one are skipped where mounting is not allowed.
    std::optional<fs::path> mountTmpfs(const std::string& options, unsigned long flags = 0) {
        // Numbered by the mounts that succeeded, so two volumes in one test get mnt0 and mnt1.
        // After a failed mount the same folder is used again.
        const fs::path m = dir_ / ("mnt" + std::to_string(mounts_.size()));
        fs::create_directories(m);
        if (::mount("tmpfs", m.c_str(), "tmpfs", flags, options.c_str()) != 0) return std::nullopt;
        mounts_.push_back(m);
        return m;
    }
    std::vector<std::string> entries(const fs::path& p) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(p)) out.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so names are sorted before they are compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir_;
    std::vector<fs::path> mounts_;
};

// Builds length, type, data and four checksum bytes. The length is big-endian, so 13 becomes 00 00
// 00 0D. The checksum is a dummy, which means the completeness check must accept a file without
// verifying it.
std::string pngChunk(const char type[5], const std::string& data) {
    std::string c;
    const uint32_t n = static_cast<uint32_t>(data.size());
    c += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    c += std::string(type, 4) + data + "CRC!";
    return c;
}

TEST_F(FileTest, PNGCompleteness) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string png = signature + pngChunk("IHDR", std::string(13, '\0')) + pngChunk("IDAT", "pixels") +
                            pngChunk("IEND", "");
    const auto p = dir_ / "a.png";
    EXPECT_FALSE(pngcontainer::isIncomplete(write(p, png)));
    // Starts at 8, the bare signature, and goes through each longer prefix up to one byte short of
    // the end. Any cut, even inside the last checksum, has to count as incomplete.
    for (size_t cut = 8; cut < png.size(); ++cut)
        EXPECT_TRUE(pngcontainer::isIncomplete(write(p, png.substr(0, cut)))) << cut;
    EXPECT_FALSE(pngcontainer::isIncomplete(write(p, png + "trailing")));
    EXPECT_FALSE(pngcontainer::isIncomplete(write(p, "\xFF\xD8\xFF\xE0 jpeg")));
    // Five bytes are less than a full signature, so this is treated as not a PNG rather than as a
    // PNG cut short. Other formats and missing files get the same answer.
    EXPECT_FALSE(pngcontainer::isIncomplete(write(p, "\x89PNG\r")));
    EXPECT_FALSE(pngcontainer::isIncomplete(dir_ / "missing.png"));
    // The chunk claims 0x80000000 bytes but only 64 follow. That length would turn negative in a
    // signed 32-bit integer, so it must be handled as a large positive number. The explicit 8
    // keeps the zero bytes in the literal.
    EXPECT_TRUE(pngcontainer::isIncomplete(write(p, signature + std::string("\x80\0\0\0IDAT", 8) + std::string(64, 'x'))));
}

TEST_F(FileTest, DiskSpaceAndErrorChains) {
    EXPECT_FALSE(diskspace::available(dir_ / "missing"));
    EXPECT_FALSE(diskspace::isNearlyFull(dir_ / "missing"));
    ASSERT_TRUE(diskspace::available(dir_));
    if (auto small = mountTmpfs("size=64k")) {
        // The volume is empty and still counts as nearly full, so the share in use cannot be the
        // only measure.
        EXPECT_TRUE(diskspace::isNearlyFull(*small));
    }

    // Makes a system error with the given code and wraps it in depth outer exceptions. Depth 0
    // returns the bare error.
    auto nested = [](int depth, int code) {
        try {
            throw std::system_error(code, std::generic_category());
        } catch (...) {
            std::exception_ptr e = std::current_exception();
            for (int i = 0; i < depth; ++i) {
                try {
                    try {
                        std::rethrow_exception(e);
                    } catch (...) {
                        // The inner exception is taken from the one being handled, so this must
                        // run inside the catch block. The outer try then captures the wrapper for
                        // the next round.
                        std::throw_with_nested(std::runtime_error("outer"));
                    }
                } catch (...) {
                    e = std::current_exception();
                }
            }
            return e;
        }
    };
    EXPECT_TRUE(diskspace::isOutOfSpace(nested(3, ENOSPC)));
    EXPECT_TRUE(diskspace::isOutOfSpace(nested(0, EDQUOT)));
    // The search through nested causes is bounded: three wrappers are looked through, eight are
    // too many.
    EXPECT_FALSE(diskspace::isOutOfSpace(nested(8, ENOSPC)));
    EXPECT_FALSE(diskspace::isOutOfSpace(nested(2, EACCES)));
    try {
        std::rethrow_exception(nested(2, EROFS));
    } catch (const std::exception& e) {
        // The read-only code sits under two wrappers, so the sentence must come from the inner
        // cause and not from the text "outer".
        EXPECT_EQ(publication::saveSentence(e), refusals::saveNotAllowed());
    }
}

TEST(Publication, CopyNames) {
    using publication::copyName;
    using publication::Naming;
    // Attempt 0 has no number, and later attempts append theirs after the name or after -zendry.
    EXPECT_EQ(copyName("photo.png", "webp", 0, Naming::besideOriginal), "photo-zendry.webp");
    EXPECT_EQ(copyName("photo.png", "webp", 2, Naming::besideOriginal), "photo-zendry-2.webp");
    EXPECT_EQ(copyName("photo.png", "webp", 0, Naming::originalName), "photo.webp");
    EXPECT_EQ(copyName("photo.png", "webp", 1, Naming::originalName), "photo-1.webp");
    EXPECT_EQ(copyName("photo.png", "", 0, Naming::besideOriginal), "photo-zendry");
    // Only the last extension is replaced, so archive.tar stays as the stem.
    EXPECT_EQ(copyName("archive.tar.gz", "gz", 0, Naming::originalName), "archive.tar.gz");
    EXPECT_EQ(copyName("README", "png", 0, Naming::originalName), "README.png");
    // The whole name is held to 255 bytes. The suffix -zendry.jpg takes 11, which leaves 244 for
    // the stem.
    EXPECT_EQ(copyName(std::string(300, 'a') + ".png", "jpg", 0, Naming::besideOriginal),
              std::string(244, 'a') + "-zendry.jpg");
    // "é" precomposed counts as its 3 decomposed bytes: 81 of them (243 bytes) fit beside 11 bytes of suffix.
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 81; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(copyName(accented + ".png", "jpg", 0, Naming::besideOriginal), expected + "-zendry.jpg");
    // A first character that cannot fit leaves "copy".
    std::string wide = "e";
    for (int i = 0; i < 300; ++i) wide += "\xCC\x81";  // one character with 300 combining marks
    EXPECT_EQ(copyName(wide + ".png", "jpg", 0, Naming::besideOriginal), "copy-zendry.jpg");
    // A name that is not UTF-8 keeps its bytes; each byte outside UTF-8 counts as one when a name is cut.
    EXPECT_EQ(copyName("bad-\xff\xfe.png", "png", 0, Naming::besideOriginal), "bad-\xff\xfe-zendry.png");
    // The suffix -zendry-1.jpg takes 13 bytes and leaves 242, which is the one stray byte plus 241
    // letters.
    EXPECT_EQ(copyName("\xff" + std::string(300, 'a') + ".png", "jpg", 1, Naming::besideOriginal),
              "\xff" + std::string(241, 'a') + "-zendry-1.jpg");
    EXPECT_EQ(copyName(accented + "\xe9.png", "jpg", 0, Naming::besideOriginal), expected + "-zendry.jpg");
    // The accented letter counts 3 and the stray byte 1, so 240 of the 250 following bytes fit
    // into 244.
    EXPECT_EQ(copyName("\xc3\xa9\xe9" + std::string(250, '\xfe') + ".png", "jpg", 0, Naming::besideOriginal),
              "\xc3\xa9\xe9" + std::string(240, '\xfe') + "-zendry.jpg");
}

TEST_F(FileTest, SavingNeverOverwrites) {
    const auto artifact = write(dir_ / "result.webp", "new copy bytes");
    const auto folder = dir_ / "out";
    fs::create_directories(folder);
    write(folder / "photo-zendry.webp", "existing");
    // The first candidate exists already, so save moves on to attempt 1. The extension comes from
    // the artifact, not from photo.png.
    const auto placed = publication::save(artifact, "photo.png", folder, publication::Naming::besideOriginal);
    EXPECT_EQ(placed, folder / "photo-zendry-1.webp");
    EXPECT_EQ(read(placed), "new copy bytes");
    EXPECT_EQ(read(folder / "photo-zendry.webp"), "existing");
    // An exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"photo-zendry-1.webp", "photo-zendry.webp"}));
    EXPECT_EQ(read(artifact), "new copy bytes");

    // Every placing mode refuses a taken name and places a free one.
    using publication::PlacementMode;
    using K = publication::PlacementResult::Kind;
    for (PlacementMode mode : {PlacementMode::rename, PlacementMode::hardLink, PlacementMode::copy}) {
        // Written afresh for each mode, since placing by rename uses the file up.
        const auto temp = write(folder / ".zendry-temp.tmp", "new copy bytes");
        EXPECT_EQ(publication::placeCopy(temp, artifact, folder / "photo-zendry.webp", mode).kind, K::nameTaken);
        EXPECT_EQ(read(folder / "photo-zendry.webp"), "existing");
        const auto free = folder / ("free-" + std::to_string(static_cast<int>(mode)));
        // The same temp is offered again, so the refusal just before must have left it in place.
        EXPECT_EQ(publication::placeCopy(temp, artifact, free, mode).kind, K::placed);
        EXPECT_EQ(read(free), "new copy bytes");
        // Removing a file that is already gone is not an error, so this suits modes that move it
        // and modes that keep it.
        fs::remove(temp);
    }
}

TEST_F(FileTest, AllNamesTaken) {
    const auto artifact = write(dir_ / "result.png", "x");
    const auto folder = dir_ / "many";
    fs::create_directories(folder);
    write(folder / "a.png", "");
    // Together with a.png this fills 10'000 names, attempts 0 to 9'999, after which save has to
    // give up. The files can be empty because only their names matter.
    for (int i = 1; i < 10'000; ++i) write(folder / ("a-" + std::to_string(i) + ".png"), "");
    try {
        publication::save(artifact, "a.gif", folder, publication::Naming::originalName);
        FAIL() << "saved";
    } catch (const ZendryError& e) {
        EXPECT_EQ(std::string(e.what()), refusals::saveNamesTaken());
    }
    // The count is unchanged, so the failed save neither added a file nor removed one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 10'000);
}

TEST_F(FileTest, FullAndReadOnlyVolumesLeaveNothingBehind) {
    // 200'000 bytes cannot fit on a 64 KiB volume, so the write fails partway and there is a
    // partial file to clean up.
    const auto artifact = write(dir_ / "result.png", std::string(200'000, 'p'));
    auto full = mountTmpfs("size=64k");
    if (!full) GTEST_SKIP() << "mounting a small tmpfs is not allowed here";
    try {
        publication::save(artifact, "big.png", *full, publication::Naming::originalName);
        FAIL() << "saved onto a full volume";
    } catch (const ZendryError& e) {
        EXPECT_EQ(std::string(e.what()), refusals::saveDiskFull());
    }
    EXPECT_TRUE(entries(*full).empty());
    // The byte copy fails the same way and removes its partial file.
    EXPECT_EQ(publication::copyExclusive(artifact, *full / "partial.png"), ENOSPC);
    EXPECT_TRUE(entries(*full).empty());

    auto readOnly = mountTmpfs("size=64k", MS_RDONLY);
    // The first mount worked, so a failure here is a real error and not a reason to skip.
    ASSERT_TRUE(readOnly);
    try {
        publication::save(artifact, "big.png", *readOnly, publication::Naming::originalName);
        FAIL() << "saved onto a read-only volume";
    } catch (const ZendryError& e) {
        EXPECT_EQ(std::string(e.what()), refusals::saveNotAllowed());
    }
}

}  // namespace
}  // namespace zendry
