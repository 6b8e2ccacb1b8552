/*
 * Checks what the worker reports and leaves behind once a route has finished. decidePublication
 * weighs a RouteOutcome against the original size and picks ready or unchanged with a sentence;
 * the first tests feed it tables of hand-made outcomes, so no codec runs. withDiskRules wraps a
 * whole run and swaps its result or exception for the full-disk sentence when the RunState or the
 * scratch volume points to lost space. The last test covers the cleanup of the scratch folder,
 * which works through an open descriptor and spares the published file.
 */
#include "ScratchFixture.hpp"

#include "base/ZendryError.hpp"
#include "core/imaging/SearchBudget.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "core/sentences/Level.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "worker/driver/PlatformError.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;

// The fields not set here keep their defaults, so a copy built this way has no share rule, no PNG
// route and no sharing flag, and the general saving rule applies to it.
RouteOutcome copyOf(int64_t bytes, std::optional<std::string> message = std::nullopt) {
    RouteOutcome made;
    made.artifactName = "result.png";
    made.resultBytes = bytes;
    made.message = std::move(message);
    return made;
}

// The flag, not the file name or the size, marks an outcome that still holds the original picture.
// The tables below pair it with sizes that would otherwise be published.
RouteOutcome keptOriginal(int64_t bytes) {
    RouteOutcome made = copyOf(bytes);
    made.artifactName = "source-copy.png";
    made.keptOriginal = true;
    return made;
}

// Cases sit close to the borders between rules, so a change in the order of the checks shows up as
// a wrong sentence even where the outcome stays the same.
TEST(PublishDecisionTest, TheRulesInTheirOrder) {
    const std::string noSmaller = "No smaller copy at this quality.";
    const std::string published(level::publishedMessage);
    struct Case {
        std::string name;
        int64_t original;
        RouteOutcome made;
        bool legacy;
        // A value means the user asked for that format; empty means the worker chose for itself.
        std::optional<ImageFormat> target;
        bool searchStopped;
        Outcome outcome;
        std::string message;
    };
    // The saving must reach both 1% and 256 bytes. Of 100,000 bytes 1% is 1,000, so 99,000 passes
    // and 99,001 does not. Of 20,000 bytes 1% is just 200, so the 256-byte floor decides: 19,744
    // passes and 19,745 does not. A requested format skips this test, unless the route kept the
    // original. A kept legacy raster stays unchanged even at half the size. The deadline sentence
    // replaces the usual refusal, but yields to a message from the route.
    const std::vector<Case> cases{
        {"1% saved", 100'000, copyOf(99'000), false, {}, false, Outcome::ready, published},
        {"1 byte short of 1%", 100'000, copyOf(99'001), false, {}, false, Outcome::unchanged, noSmaller},
        {"256 bytes saved of a small file", 20'000, copyOf(19'744), false, {}, false, Outcome::ready, published},
        {"255 bytes saved", 20'000, copyOf(19'745), false, {}, false, Outcome::unchanged, noSmaller},
        {"larger", 1'000, copyOf(2'000), false, {}, false, Outcome::unchanged, noSmaller},
        {"a requested JPEG may grow", 100'000, copyOf(150'000), false, ImageFormat::jpeg, false, Outcome::ready,
         published},
        {"a requested JPEG that kept the original", 100'000, keptOriginal(100'000), false, ImageFormat::jpeg, false,
         Outcome::unchanged, noSmaller},
        {"a legacy raster's working copy", 100'000, keptOriginal(50'000), true, {}, false, Outcome::unchanged, noSmaller},
        {"a legacy raster's new copy", 100'000, copyOf(50'000), true, {}, false, Outcome::ready,
         ConversionPlan::published(ImageFormat::png)},
        {"a legacy raster converted on request", 100'000, copyOf(50'000), true, ImageFormat::webp, false, Outcome::ready,
         published},
        {"the route's own message wins", 100'000, copyOf(50'000, "WebP copy · said the route"), true, {}, false,
         Outcome::ready, "WebP copy · said the route"},
        {"stopped at the deadline", 100'000, copyOf(99'500), false, {}, true, Outcome::unchanged,
         std::string(SearchBudget::ranOutOfTime)},
        {"stopped, but the route explains", 100'000, copyOf(99'500, "Kept because"), false, {}, true, Outcome::unchanged,
         "Kept because"},
    };
    for (const auto& k : cases) {
        const WorkerResult r = decidePublication(k.original, k.made, k.legacy, k.target, k.searchStopped);
        EXPECT_EQ(r.outcome, k.outcome) << k.name;
        EXPECT_EQ(r.message, k.message) << k.name;
        EXPECT_EQ(r.originalBytes, k.original) << k.name;
        // A published result takes size and name from the route, while an unchanged one must drop
        // both, whatever the route had made.
        if (k.outcome == Outcome::ready) {
            EXPECT_EQ(r.resultBytes, k.made.resultBytes) << k.name;
            EXPECT_EQ(r.artifact, k.made.artifactName) << k.name;
        } else {
            EXPECT_EQ(r.resultBytes, k.original) << k.name << ": an unchanged result has equal byte counts";
            EXPECT_EQ(r.artifact, std::nullopt) << k.name;
        }
    }
}

// With lighterThan set, the share replaces the 1% and 256-byte test, and the rule's own sentence
// replaces the route's message on refusal. 90,001 bytes would save 9,999, ample for an image, yet
// it is refused.
TEST(PublishDecisionTest, AShareRuleDecidesAlone) {
    const std::string light = "already light";
    // The message given here should surface just on success, which lets the table tell it from the
    // rule's sentence.
    const auto video = [&](int64_t bytes, std::string artifact = "result.mp4") {
        RouteOutcome made = copyOf(bytes, "Smaller video");
        made.artifactName = std::move(artifact);
        made.rule.lighterThan = 0.9;
        made.rule.unchangedMessage = light;
        return made;
    };
    struct Case {
        std::string name;
        RouteOutcome made;
        std::optional<ImageFormat> target;
        Outcome outcome;
        std::string message;
    };
    // 0.9 of 100,000 bytes is 90,000.
    const std::vector<Case> cases{
        {"at the share", video(90'000), {}, Outcome::ready, "Smaller video"},
        {"a byte over it, though worth publishing as an image", video(90'001), {}, Outcome::unchanged, light},
        {"a requested target does not override it", video(95'000), ImageFormat::jpeg, Outcome::unchanged, light},
        {"no file made", video(0, ""), {}, Outcome::unchanged, light},
    };
    // The search counts as stopped in all these calls, yet no case expects the deadline sentence:
    // the share rule's message comes first. The case without a file has 0 bytes, which is below
    // the share, so the missing artifact has to be recognised separately from the size.
    for (const auto& k : cases) {
        const WorkerResult r = decidePublication(100'000, k.made, false, k.target, true);
        EXPECT_EQ(r.outcome, k.outcome) << k.name;
        EXPECT_EQ(r.message, k.message) << k.name;
        EXPECT_EQ(r.resultBytes, k.outcome == Outcome::ready ? k.made.resultBytes : 100'000) << k.name;
    }
}

// Both fields are optional in the result, so a reader can tell "does not apply" from a value.
TEST(PublishDecisionTest, TheRouteAndSharingFlagsAreCarriedOnlyWhenPublished) {
    RouteOutcome made = copyOf(10'000);
    made.pngRoute = PNGRoute::palette;
    made.sharingCopy = true;
    const WorkerResult ready = decidePublication(100'000, made, false, std::nullopt, false);
    EXPECT_EQ(ready.pngRoute, PNGRoute::palette);
    EXPECT_EQ(ready.sharingCopy, true);
    // The copy is still published here, at 10,000 of 100,000 bytes; a false flag turns into an
    // absent one instead of being passed on.
    made.sharingCopy = false;
    EXPECT_EQ(decidePublication(100'000, made, false, std::nullopt, false).sharingCopy, std::nullopt)
        << "never false, only absent";
    // Equal sizes save nothing, so the same outcome now ends unchanged, and its palette route must
    // vanish although it is still set in the input.
    made.resultBytes = 100'000;
    const WorkerResult unchanged = decidePublication(100'000, made, false, std::nullopt, false);
    EXPECT_EQ(unchanged.pngRoute, std::nullopt);
    EXPECT_EQ(unchanged.sharingCopy, std::nullopt);
}

class DiskRulesTest : public testing::ScratchFixture {
protected:
    // Folds a returned result and a thrown exception into one string, so each expectation compares
    // outcome and sentence at once. The "thrown: " prefix keeps an error apart from an unchanged
    // result with the same words.
    std::string outcomeOf(const std::function<WorkerResult()>& run, const RunState& state, const fs::path& scratch) {
        try {
            const WorkerResult r = withDiskRules(run, state, scratch);
            return outcome::rawValue(r.outcome) + ": " + r.message;
        } catch (const std::exception& e) {
            return std::string("thrown: ") + e.what();
        }
    }
};

// Walks five kinds of ending through three disk situations: room to spare, a run that noted a
// filled disk, and a volume with little space left.
TEST_F(DiskRulesTest, AFullDiskExplainsWhatWentWrong) {
    const auto unchanged = [] { return WorkerResult::make(Outcome::unchanged, "No smaller copy at this quality.", 5, 5); };
    const auto ready = [] { return WorkerResult::make(Outcome::ready, "fine", 5, 4, "result.png"); };
    // This error carries a sentence written for people, the next one an internal message. The disk
    // rules treat the two differently on a nearly full volume.
    const auto human = []() -> WorkerResult { throw ZendryError(refusals::emptyFile()); };
    const auto internal = []() -> WorkerResult { throw ZendryError("Codec exited unexpectedly."); };
    // ENOSPC is proof in itself, so this ending gives the full-disk sentence even with an unmarked
    // state and a roomy folder.
    const auto noSpace = []() -> WorkerResult { throw PlatformError::file(ENOSPC, "saved", "source-copy.png"); };
    const std::string full = "thrown: " + refusals::diskFull();

    RunState roomy;
    EXPECT_EQ(outcomeOf(unchanged, roomy, dir_), "unchanged: No smaller copy at this quality.");
    EXPECT_EQ(outcomeOf(human, roomy, dir_), "thrown: " + refusals::emptyFile());
    EXPECT_EQ(outcomeOf(internal, roomy, dir_), "thrown: Codec exited unexpectedly.");
    EXPECT_EQ(outcomeOf(noSpace, roomy, dir_), full);

    // Once a run has noted a filled disk, its other explanations are doubtful: "no smaller copy"
    // may just mean that a candidate could not be written. A ready result is exempt because its
    // file exists.
    RunState filled;
    filled.diskFilled = true;
    EXPECT_EQ(outcomeOf(unchanged, filled, dir_), full);
    EXPECT_EQ(outcomeOf(ready, filled, dir_), "ready: fine") << "a published copy stands";
    EXPECT_EQ(outcomeOf(human, filled, dir_), full);
    EXPECT_EQ(outcomeOf(internal, filled, dir_), full);

    // On a nearly full volume only a sentence for people survives.
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    // Mounting needs privileges, so the test skips without them. Even an empty 16 MiB volume
    // counts as nearly full here. The checks below are EXPECTs, which carry on after a failure, so
    // the unmount is still reached and TearDown can delete the folder.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small volume here";
    EXPECT_EQ(outcomeOf(human, roomy, small), "thrown: " + refusals::emptyFile());
    EXPECT_EQ(outcomeOf(internal, roomy, small), full);
    EXPECT_EQ(outcomeOf(unchanged, roomy, small), "unchanged: No smaller copy at this quality.");
    ::umount(small.c_str());
}

// Cleanup must remove working files and folders, keep the published result and the job's records,
// and delete a link without touching what it points to.
TEST_F(DiskRulesTest, IntermediatesGoThroughTheOpenFolderWithoutFollowingLinks) {
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    spit(outside / "precious.txt", "keep");
    const fs::path scratch = dir_ / "scratch";
    fs::create_directory(scratch);
    // Holds files of both kinds: the last three are intermediates, the six before them must
    // survive.
    for (const char* name : {"request.json", "result.json", "worker.log", "before.png", "after.png", "result.webp",
                             "source-copy.png", "codec.log", "decoded.png"})
        spit(scratch / name, "x");
    // A folder with content, so cleanup has to descend into it before it can be removed.
    fs::create_directory(scratch / "source-proof");
    spit(scratch / "source-proof" / "page-1.png", "x");
    // A cleanup that followed this link would delete precious.txt outside the scratch folder.
    fs::create_directory_symlink(outside, scratch / "link-out");

    {
        const platform::FileDescriptor fd(::open(scratch.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(fd.isOpen());
        scratchlayout::removeIntermediates(fd.get(), "result.webp");
        // The caller's descriptor still works.
        EXPECT_EQ(::faccessat(fd.get(), "result.webp", F_OK, 0), 0);
    }

    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(scratch)) left.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"after.png", "before.png", "request.json", "result.json", "result.webp",
                                              "worker.log"}));
    EXPECT_EQ(slurp(outside / "precious.txt"), "keep");
}

}  // namespace
}  // namespace zendry
