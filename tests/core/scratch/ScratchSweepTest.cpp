/*
 * Checks the life of scratch roots on a real temporary folder: how they are named, measured,
 * thinned out, claimed by a process and finally swept. The sweep tests set folder ages by hand and
 * pass in a fixed time and a fake liveness check, so neither the clock nor real processes decide
 * the outcome. Links appear throughout, because following one would count, trust or delete
 * something outside the root.
 */
#include "core/scratch/ScratchLayout.hpp"
#include "core/scratch/ScratchSweep.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = fs::temp_directory_path() / ("zendry-sweep-" + Uuid::random().string());
        fs::create_directories(tmp_);
    }
    void TearDown() override { fs::remove_all(tmp_); }

    // The age is set last because adding an entry to a folder moves its modification time to the
    // present. A test that writes into the root afterwards therefore loses the age given here.
    fs::path makeRoot(double ageSeconds) {
        const fs::path root = scratchlayout::newRoot(tmp_);
        fs::create_directories(root);
        setAge(root, ageSeconds);
        return root;
    }
    void setAge(const fs::path& p, double ageSeconds) {
        // Ages count back from the fixed now_ that sweep also receives, so they don't grow while a
        // test runs. Fractions of a second are dropped.
        const auto t = system_clock::to_time_t(now_) - static_cast<time_t>(ageSeconds);
        struct timeval tv[2] = {{t, 0}, {t, 0}};
        ::utimes(p.c_str(), tv);
    }
    static void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    std::vector<fs::path> sweep(bool another, std::function<bool(const scratchsweep::Owner&)> alive,
                                std::optional<fs::path> keeping = std::nullopt) {
        return scratchsweep::sweep(tmp_, keeping, now_, another, alive);
    }

    fs::path tmp_;
    // Cut to whole seconds, as the folder times are, so that 3600 and 3601 seconds fall exactly on
    // either side of the limit.
    system_clock::time_point now_ = time_point_cast<seconds>(system_clock::now());
};

TEST_F(ScratchTest, RootNames) {
    EXPECT_TRUE(scratchsweep::isRootName("Zendry-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    // Letter case matters: the same id in lower case isn't a root name, and neither is one with a
    // character added at the end.
    EXPECT_FALSE(scratchsweep::isRootName("Zendry-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    EXPECT_FALSE(scratchsweep::isRootName("Zendry-"));
    EXPECT_FALSE(scratchsweep::isRootName("Zendry-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0x"));
    EXPECT_FALSE(scratchsweep::isRootName("zendry-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    // Ties the two sides together: a name made by newRoot has to be one that the sweep recognises.
    EXPECT_TRUE(scratchsweep::isRootName(scratchlayout::newRoot("/tmp").filename().string()));
}

TEST_F(ScratchTest, HeldBytesCountEveryFileOfTheWorkItemFolders) {
    const fs::path root = makeRoot(0);
    EXPECT_EQ(scratchlayout::heldBytes(root), 0);
    writeFile(root / "owner.json", "{}");
    fs::create_directories(root / "A" / "deep");
    writeFile(root / "A" / "one", "12345");
    writeFile(root / "A" / "deep" / "two", "123");
    fs::create_symlink("/etc/passwd", root / "A" / "link");
    // 5 + 3 = 8 bytes from the two files. The two bytes of owner.json lie directly in the root and
    // don't count, and the symbolic link adds nothing.
    EXPECT_EQ(scratchlayout::heldBytes(root), 8);
    EXPECT_EQ(scratchlayout::heldBytes(tmp_ / "missing"), 0);

    // A dragged-out copy is a hard link of its artifact: one file on the disk, counted once, in the root
    // and in one folder alike; a real copy beside it is counted on its own.
    fs::create_directories(root / "drag" / "D1");
    fs::create_hard_link(root / "A" / "one", root / "drag" / "D1" / "one.png");
    fs::create_hard_link(root / "A" / "one", root / "A" / "deep" / "again");
    EXPECT_EQ(scratchlayout::heldBytes(root), 8);
    EXPECT_EQ(scratchlayout::treeBytes(root / "A"), 8);
    // A copy has an inode of its own, so its five bytes are added: 8 + 5 = 13.
    fs::copy_file(root / "A" / "one", root / "drag" / "D1" / "copy.png");
    EXPECT_EQ(scratchlayout::heldBytes(root), 13);
}

TEST_F(ScratchTest, RemoveIntermediatesKeepsTheFixedNamesAndTheArtifact) {
    const fs::path f = tmp_ / "item";
    fs::create_directories(f / "sub");
    for (const char* n : {"request.json", "result.json", "worker.log", "before.png", "after.png", "result.webp",
                          "progress", "source-copy.png", "sub/inner"})
        writeFile(f / n, "x");
    const fs::path outside = tmp_ / "outside";
    fs::create_directories(outside);
    writeFile(outside / "keep-me", "x");
    // The link itself has to go without being followed, otherwise keep-me in the outside folder
    // would be deleted with it.
    fs::create_directory_symlink(outside, f / "linked");
    scratchlayout::removeIntermediates(f, "result.webp");
    // Directory iteration has no fixed order, so the names are gathered in a set. Comparing the
    // whole set also proves that the sub-folder and the link are gone.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(f)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"request.json", "result.json", "worker.log", "before.png", "after.png",
                                           "result.webp"}));
    EXPECT_TRUE(fs::exists(outside / "keep-me"));
}

TEST_F(ScratchTest, ClaimWritesAPrivateOwnerThatIsAlive) {
    const fs::path root = makeRoot(0);
    scratchsweep::claim(root);
    struct stat st {};
    ASSERT_EQ(::stat((root / "owner.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto owner = scratchsweep::recordedOwner(root);
    ASSERT_TRUE(owner);
    // The record read back from disk must equal the identity of the running process, start time
    // included.
    EXPECT_EQ(owner, scratchsweep::Owner::current());
    EXPECT_TRUE(owner->isAlive());
    auto reused = *owner;
    reused.microseconds += 1;  // same number, another start time: the number was reused
    EXPECT_FALSE(reused.isAlive());
}

TEST_F(ScratchTest, UnusableOwnerFiles) {
    const fs::path root = makeRoot(0);
    // An owner without microseconds is unusable, and so is the fractional value in the next case.
    writeFile(root / "owner.json", "{\"pid\":12,\"seconds\":3}");
    EXPECT_FALSE(scratchsweep::recordedOwner(root));
    writeFile(root / "owner.json", "{\"pid\":12,\"seconds\":3,\"microseconds\":1.5}");
    EXPECT_FALSE(scratchsweep::recordedOwner(root));
    writeFile(root / "owner.json", "{\"pid\":12,\"seconds\":3,\"microseconds\":4,\"pad\":\"" + std::string(1000, 'x') + "\"}");
    EXPECT_FALSE(scratchsweep::recordedOwner(root));  // over 1,024 bytes
    writeFile(tmp_ / "real.json", "{\"pid\":12,\"seconds\":3,\"microseconds\":4}");
    fs::remove(root / "owner.json");
    // The target holds a valid record, so the refusal is due to the link alone. The old file is
    // removed first because a link can't be created over an existing name.
    fs::create_symlink(tmp_ / "real.json", root / "owner.json");
    EXPECT_FALSE(scratchsweep::recordedOwner(root));
    fs::remove(root / "owner.json");
    writeFile(root / "owner.json", "{\"pid\":12,\"seconds\":3,\"microseconds\":4,\"extra\":true}");
    // An unknown extra field is ignored as long as the three numbers are present.
    EXPECT_EQ(scratchsweep::recordedOwner(root), (scratchsweep::Owner{12, 3, 4}));
}

TEST_F(ScratchTest, SweepRemovesOnlyStaleRootsOfThisUser) {
    const auto dead = [](const scratchsweep::Owner&) { return false; };
    const auto alive = [](const scratchsweep::Owner&) { return true; };

    // This root is brand new, yet it goes in the first sweep: a recorded owner that is dead
    // outweighs the age.
    const fs::path gone = makeRoot(0);
    writeFile(gone / "owner.json", "{\"pid\":12,\"seconds\":3,\"microseconds\":4}");
    const fs::path living = makeRoot(99999);
    writeFile(living / "owner.json", "{\"pid\":13,\"seconds\":3,\"microseconds\":4}");
    // Roots without an owner file are judged by age, and the limit is strict: 3601 seconds is too
    // old and 3600 is not.
    const fs::path old = makeRoot(3601);
    const fs::path young = makeRoot(3600);
    const fs::path kept = makeRoot(99999);
    // These entries must survive for what they are: a lower-case name, a plain file under a valid
    // root name, and a link under a valid root name.
    const fs::path lower = tmp_ / "Zendry-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    fs::create_directories(lower);
    setAge(lower, 99999);
    const fs::path fileRoot = scratchlayout::newRoot(tmp_);
    writeFile(fileRoot, "x");
    const fs::path target = tmp_ / "target";
    fs::create_directories(target);
    const fs::path linkRoot = scratchlayout::newRoot(tmp_);
    fs::create_directory_symlink(target, linkRoot);

    // Another instance running keeps roots without an owner file.
    auto removed = sweep(true, [&](const scratchsweep::Owner& o) { return o.pid == 13; }, kept);
    EXPECT_EQ(removed, std::vector<fs::path>{gone});

    setAge(old, 3601);
    setAge(young, 3600);
    // With no other instance, age decides for roots without an owner, so the one at 3601 seconds
    // goes. The kept root is far older but is excluded by name.
    removed = sweep(false, alive, kept);
    EXPECT_EQ(removed, std::vector<fs::path>{old});
    for (const auto& p : {living, young, kept, lower, fileRoot, target}) EXPECT_TRUE(fs::exists(p)) << p;
    // exists follows a link and would only report on the target, so the link itself is checked
    // separately.
    EXPECT_TRUE(fs::is_symlink(linkRoot));
    (void)dead;
}

}  // namespace
}  // namespace zendry
