#include "base/ZendryError.hpp"
#include "core/presentation/DragCopy.hpp"
#include "core/presentation/QuitCoordinator.hpp"
#include "core/presentation/RowPresentation.hpp"
#include "core/presentation/SaveSession.hpp"
#include "core/presentation/UnsavedCopies.hpp"
#include "core/sentences/Refusals.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using Q = SaveSession::Question;
using O = SaveSession::Outcome;

struct Published {
    fs::path folder;
    publication::Naming naming;
};

// A session over fake folders: which are writable or temporary, and a publish that records its calls.
struct Harness {
    std::vector<Q> asked;
    std::optional<fs::path> answer = fs::path("/chosen");
    std::vector<Published> published;
    std::set<fs::path> readOnly, temporary, failing;

    SaveSession session() {
        return SaveSession(
            [this](const Q& q) {
                asked.push_back(q);
                return answer;
            },
            [this](const fs::path& f) { return temporary.count(f) > 0; },
            [this](const fs::path&, const std::string& name, const fs::path& folder, publication::Naming n) {
                if (failing.count(folder)) throw ZendryError(refusals::saveDiskFull());
                published.push_back({folder, n});
                return folder / name;
            },
            [this](const fs::path& f) { return readOnly.count(f) == 0; });
    }
};

TEST(SaveSession, BesideTheOriginalWithoutAsking) {
    Harness h;
    auto s = h.session();
    EXPECT_EQ(s.save("/scratch/result.png", "/photos/a.png", false), O::saved("/photos/a.png"));
    EXPECT_TRUE(h.asked.empty());
    EXPECT_EQ(h.published.at(0).naming, publication::Naming::besideOriginal);
}

TEST(SaveSession, AsksOnceForEveryCopyThatCannotGoBeside) {
    Harness h;
    h.readOnly = {"/ro1", "/ro2"};
    auto s = h.session();
    EXPECT_EQ(s.save("/s/1", "/ro1/a.png", false).kind, O::Kind::saved);
    EXPECT_EQ(s.save("/s/2", "/ok/b.png", false).kind, O::Kind::saved);
    EXPECT_EQ(s.save("/s/3", "/ro2/c.png", false).kind, O::Kind::saved);
    EXPECT_EQ(s.questions(), 1);
    EXPECT_EQ(h.asked, std::vector<Q>{Q::notWritable()});
    EXPECT_EQ(h.published[0].folder, fs::path("/chosen"));
    EXPECT_EQ(h.published[0].naming, publication::Naming::originalName);
    EXPECT_EQ(h.published[2].folder, fs::path("/chosen"));
}

TEST(SaveSession, ACancelCancelsEveryLaterCopy) {
    Harness h;
    h.temporary = {"/tmpdir"};
    h.answer = std::nullopt;
    auto s = h.session();
    EXPECT_EQ(s.save("/s/1", "/tmpdir/a.png", false), O::cancelled());
    EXPECT_TRUE(s.isCancelled());
    EXPECT_EQ(s.save("/s/2", "/ok/b.png", false), O::cancelled());  // even beside its original
    EXPECT_EQ(h.asked, std::vector<Q>{Q::temporary()});
    EXPECT_TRUE(h.published.empty());
}

TEST(SaveSession, AFailureBesideAsksAndAFailureInTheChosenFolderDoesNot) {
    Harness h;
    h.failing = {"/full", "/chosen"};
    auto s = h.session();
    EXPECT_EQ(s.save("/s/1", "/full/a.png", false), O::failed(refusals::saveDiskFull()));
    EXPECT_EQ(h.asked, std::vector<Q>{Q::failed(refusals::saveDiskFull())});
    EXPECT_EQ(s.questions(), 1);
}

TEST(SaveSession, ChoosingTheOriginalsFolderKeepsTheMarker) {
    Harness h;
    h.answer = fs::path("/photos");
    auto s = h.session();
    EXPECT_EQ(s.save("/s/1", "/photos/a.png", true).kind, O::Kind::saved);
    EXPECT_EQ(h.asked, std::vector<Q>{Q::chosen()});
    EXPECT_EQ(h.published.at(0).naming, publication::Naming::besideOriginal);
}

TEST(SaveSession, QuestionTexts) {
    EXPECT_EQ(Q::chosen().message(1, Language::english),
              "Choose where to save the smaller copy. Existing files are never replaced.");
    EXPECT_EQ(Q::notWritable().message(3, Language::english),
              "Zendry can't write in the original's folder. Choose where to save the smaller copies that can't go "
              "next to their originals. Existing files are never replaced.");
    const auto full = Q::failed(refusals::saveDiskFull()).message(1, Language::english);
    EXPECT_EQ(full, refusals::saveDiskFull() + " Choose where to save the smaller copy. Existing files are never replaced.");
    EXPECT_EQ(Q::failed("No room").message(1, Language::english).rfind("No room. Choose", 0), 0u);
    EXPECT_EQ(Q::chosen().message(1, Language::spanish),
              "Elige dónde guardar la copia más liviana. Los archivos existentes nunca se reemplazan.");
}

TEST(SaveSession, TemporaryFoldersOnLinux) {
    SaveSession::TemporaryPlaces places;
    places.home = "/home/ana";
    places.uid = 1000;
    places.runtimeDirectory = fs::path("/run/user/1000");
    places.temporaryDirectory = fs::path("/scratch/tmp");
    struct Case {
        const char* folder;
        bool temporary;
    };
    const Case cases[] = {
        {"/tmp", true},
        {"/tmp/x", true},
        {"/var/tmp/a", true},
        {"/dev/shm", true},
        {"/run/user/1000/doc", true},
        {"/scratch/tmp/q", true},
        {"/home/ana/.cache/thumbs", true},
        {"/home/ana/.local/share/Trash/files", true},
        {"/media/usb/.Trash-1000/files", true},
        {"/home/ana/Pictures/Photos Library.photoslibrary/originals", true},
        {"/home/ana/Pictures", false},
        {"/tmpfiles", false},
        {"/home/ana/.cachet", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SaveSession::isTemporary(c.folder, places), c.temporary) << c.folder;
}

TEST(SaveSession, SameFolderThroughALink) {
    const fs::path dir = fs::temp_directory_path() / ("zendry-same-" + Uuid::random().string());
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    EXPECT_TRUE(SaveSession::isSameFolder(dir / "alias", dir / "real"));
    EXPECT_TRUE(SaveSession::isSameFolder(dir / "real/", dir / "real"));
    EXPECT_FALSE(SaveSession::isSameFolder(dir, dir / "real"));
    EXPECT_FALSE(SaveSession::isSameFolder(dir / "missing", dir / "real"));
    fs::remove_all(dir);
}

TEST(QuitPrompt, TextsAndButtons) {
    const auto busy = QuitPrompt::make({2, 1}, Language::english);
    EXPECT_EQ(busy.title, "Quit Zendry?");
    EXPECT_EQ(busy.detail,
              "You have 2 files still compressing. You have 1 smaller copy ready to save. Quitting stops any file "
              "still compressing and discards all unsaved copies. Your originals and saved copies stay untouched.");
    EXPECT_EQ(busy.quitTitle, "Cancel Jobs, Discard & Quit");
    EXPECT_FALSE(busy.saveAllTitle);
    EXPECT_EQ(busy.choice(2), QuitChoice::keepWorking);
    EXPECT_EQ(busy.choice(1), QuitChoice::quit);
    EXPECT_EQ(busy.choice(7), QuitChoice::keepWorking);

    const auto unsaved = QuitPrompt::make({0, 3}, Language::english);
    EXPECT_EQ(unsaved.keepWorkingTitle, "Keep Working");
    EXPECT_EQ(unsaved.quitTitle, "Discard Results & Quit");
    EXPECT_EQ(unsaved.saveAllTitle, std::optional<std::string>("Save All & Quit"));
    EXPECT_EQ(unsaved.choice(2), QuitChoice::saveAllAndQuit);
    EXPECT_EQ(QuitPrompt::make({1, 0}, Language::spanish).detail.rfind("Tienes 1 archivo", 0), 0u);

    const std::vector<JobState> states{JobState::queued, JobState::ready, JobState::saved, JobState::running};
    EXPECT_EQ(QuitProtection::ofStates(states), (QuitProtection{2, 1}));
}

TEST(QuitCoordinator, ShutsDownOnceAndRefusesReentry) {
    int shutdowns = 0;
    auto shutdown = [&] { ++shutdowns; };
    {
        QuitCoordinator q;
        EXPECT_TRUE(q.request({0, 0}, [](const QuitProtection&) { return QuitChoice::quit; }, [] { return true; }, shutdown));
        EXPECT_TRUE(q.request({3, 3}, [](const QuitProtection&) { return QuitChoice::keepWorking; }, [] { return true; }, shutdown));
        EXPECT_EQ(shutdowns, 1);
    }
    {
        QuitCoordinator q;
        bool inner = true;
        const bool first = q.request(
            {1, 0},
            [&](const QuitProtection& p) {
                inner = q.request(p, [](const QuitProtection&) { return QuitChoice::quit; }, [] { return true; }, shutdown);
                return QuitChoice::keepWorking;
            },
            [] { return true; }, shutdown);
        EXPECT_FALSE(first);
        EXPECT_FALSE(inner);
        EXPECT_EQ(shutdowns, 1);
        EXPECT_FALSE(q.request({0, 1}, [](const QuitProtection&) { return QuitChoice::saveAllAndQuit; }, [] { return false; }, shutdown));
        EXPECT_EQ(shutdowns, 1);
        EXPECT_TRUE(q.request({0, 1}, [](const QuitProtection&) { return QuitChoice::saveAllAndQuit; }, [] { return true; }, shutdown));
        EXPECT_EQ(shutdowns, 2);
    }
}

WorkerResult ready(const std::string& artifact) {
    return WorkerResult::make(Outcome::ready, "m", 1000, 500, artifact);
}

// One rule of "this row has a copy to save", read by Save All, Save All & Quit, the quit question,
// Clear Finished and the update's idle test; the row's own sizes (a different piece of code) must agree.
TEST(UnsavedCopies, OnePredicateOfWhatTheRowOffers) {
    auto job = [](const char* source, JobState state, const char* artifact) {
        Job j(Uuid::random(), source);
        j.state = state;
        if (artifact != nullptr) {
            j.scratch = "/s/main";
            j.response = ready(artifact);
        }
        return j;
    };
    auto alternative = [](const char* artifact) {
        return AlternativeState::done(*Candidate::make(fs::path("/s/alt"), ready(artifact)));
    };
    struct Case {
        const char* name;
        Job job;
        std::optional<fs::path> copy;  // the scratch folder of the copy that would be saved, none when none
        bool inFlight;
    };
    std::vector<Case> cases;
    cases.push_back({"a checked copy", job("/p/a.png", JobState::ready, "result.png"), fs::path("/s/main"), false});
    // The system's HEIC copy nobody picked: the row says "Already small" and nothing counts it.
    cases.push_back({"an unpicked HEIC copy", job("/p/a.heic", JobState::ready, "result.heic"), std::nullopt, false});
    {
        Case picked{"the HEIC copy picked in the preview", job("/p/a.heic", JobState::ready, "result.heic"),
                    fs::path("/s/main"), false};
        picked.job.chosen = PreviewSlot::result();
        cases.push_back(picked);
    }
    {
        Case jpeg{"a HEIC copy beside a finished JPEG", job("/p/a.heic", JobState::ready, "result.heic"),
                  fs::path("/s/alt"), false};
        jpeg.job.alternatives[Alternative::jpeg] = alternative("result.jpg");
        cases.push_back(jpeg);
    }
    {
        Case webp{"left as is with a WebP copy", job("/p/b.png", JobState::unchanged, nullptr), fs::path("/s/alt"), false};
        webp.job.alternatives[Alternative::webp] = alternative("result.webp");
        cases.push_back(webp);
    }
    cases.push_back({"left as is alone", job("/p/b.png", JobState::unchanged, nullptr), std::nullopt, false});
    {
        Case running{"a copy while its WebP is made", job("/p/a.png", JobState::ready, "result.png"), fs::path("/s/main"), true};
        running.job.alternatives[Alternative::webp] = AlternativeState::running();
        cases.push_back(running);
    }
    {
        Case saved{"saved, with a late WebP", job("/p/a.png", JobState::saved, "result.png"), std::nullopt, false};
        saved.job.saved = "/p/a-zendry.png";
        saved.job.alternatives[Alternative::webp] = alternative("result.webp");
        cases.push_back(saved);
    }
    cases.push_back({"failed", job("/p/a.png", JobState::failed, nullptr), std::nullopt, false});
    cases.push_back({"queued", job("/p/a.png", JobState::queued, nullptr), std::nullopt, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = unsavedcopies::unsavedCopy(c.job);
        ASSERT_EQ(copy.has_value(), c.copy.has_value());
        if (copy) {
            EXPECT_EQ(copy->scratch, *c.copy);
        }
        EXPECT_EQ(QuitProtection::ofJobs({c.job}), (QuitProtection{c.inFlight ? 1 : 0, c.copy ? 1 : 0}));
        EXPECT_EQ(unsavedcopies::isIdle({c.job}), !c.inFlight && !c.copy);
        EXPECT_EQ(unsavedcopies::isClearable(c.job), !c.inFlight && !c.copy);
        // The row shows a copy's size exactly when it offers that copy.
        if (c.job.state == JobState::ready || c.job.state == JobState::unchanged) {
            EXPECT_EQ(RowPresentation::of(c.job, Language::english).resultSize.has_value(), c.copy.has_value());
        }
    }
}

TEST(DragCopy, OnePerJobReusedAndRemoved) {
    const fs::path root = fs::temp_directory_path() / ("Zendry-" + Uuid::random().string());
    fs::create_directories(root / "JOB");
    std::ofstream(root / "JOB" / "result.webp") << "webp bytes";
    std::ofstream(root / "JOB" / "result.png") << "png bytes";
    const auto job = Uuid::random();
    const auto webp = *Candidate::make(root / "JOB", ready("result.webp"));
    const auto png = *Candidate::make(root / "JOB", ready("result.png"));

    const auto first = dragcopy::make(webp, "photo.png", root, job);
    EXPECT_EQ(first.filename(), fs::path("photo-zendry.webp"));
    EXPECT_EQ(dragcopy::make(webp, "photo.png", root, job), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(first.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(dragcopy::isDragCopy(first, root));

    const auto second = dragcopy::make(png, "photo.png", root, job);
    EXPECT_EQ(second.filename(), fs::path("photo-zendry.png"));
    EXPECT_FALSE(fs::exists(first));
    std::ifstream in(second);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "png bytes");

    const auto longName = dragcopy::make(png, std::string(300, 'n') + ".png", root, Uuid::random());
    EXPECT_EQ(longName.filename().string().size(), 255u);

    dragcopy::remove(root, job);
    EXPECT_FALSE(fs::exists(second.parent_path()));
    EXPECT_TRUE(fs::exists(root / "JOB" / "result.png"));

    fs::create_directories(root / "dragged");
    fs::create_directory_symlink(root / "drag", root / "via");
    fs::create_directories(root / "drag" / "X");
    EXPECT_TRUE(dragcopy::isDragCopy(root / "via" / "X" / "f.png", root));
    EXPECT_FALSE(dragcopy::isDragCopy(root / "drag", root));
    EXPECT_FALSE(dragcopy::isDragCopy(root / "dragged" / "x.png", root));
    fs::remove_all(root);
}

}  // namespace
}  // namespace zendry
