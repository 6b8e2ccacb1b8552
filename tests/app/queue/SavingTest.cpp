#include "QueueFixture.hpp"

namespace zendry::queuetest {
namespace {

const std::string readyScript =
    "artifact result.png 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.png\"}\n" + std::string(64, '#') + "\n";

// Three ready copies; the second original lies in a temporary folder, so Save All asks where it goes.
struct ThreeReady {
    Harness harness;
    Folder kept{ZENDRY_TEST_WORK_DIR};
    QueueModel model{harness.services()};
    std::vector<fs::path> sources{writeText(kept.path / "one.png", readyScript),
                                  writeText(harness.folder.path / "two.png", readyScript),
                                  writeText(kept.path / "three.png", readyScript)};

    ThreeReady() {
        model.add({fileURL(sources[0]), fileURL(sources[1]), fileURL(sources[2])});
        if (!waitUntil([&] { return settled(model); })) throw std::runtime_error("not settled");
    }
    ~ThreeReady() { model.shutdown(); }
};

// The window keeps the system's own rule, whatever folder the tests happen to run in.
TEST(Saving, TheWindowsServicesAskTheSystemsRuleOfTemporaryFolders) {
    const QueueServices services = QueueServices::standard();
    ASSERT_TRUE(services.isTemporaryFolder);
    EXPECT_TRUE(services.isTemporaryFolder("/tmp/photos"));
    EXPECT_TRUE(services.isTemporaryFolder("/var/tmp"));
    EXPECT_TRUE(services.isTemporaryFolder("/dev/shm/a/b"));
    EXPECT_FALSE(services.isTemporaryFolder("/srv/photos"));
}

TEST(Saving, SaveAllStopsAtADismissedQuestionAndKeepsWhatWasSaved) {
    ThreeReady three;
    three.model.saveAll();
    ASSERT_EQ(three.harness.folderQuestions.size(), 1u);
    EXPECT_FALSE(three.harness.folderQuestions[0].startFolder);  // not opened in the temporary folder
    EXPECT_EQ(three.harness.folderQuestions[0].prompt, "Save Here");
    const auto& jobs = three.model.jobs();
    EXPECT_EQ(jobs[0].state, JobState::saved);
    EXPECT_EQ(jobs[1].state, JobState::ready);
    EXPECT_EQ(jobs[2].state, JobState::ready);
    EXPECT_TRUE(fs::exists(three.kept.path / "one-zendry.png"));
    EXPECT_FALSE(three.model.alert());
    // The saved job's scratch folder is gone; the others keep theirs.
    EXPECT_FALSE(fs::exists(three.model.root() / jobs[0].id.string()));
    EXPECT_TRUE(fs::exists(three.model.root() / jobs[1].id.string()));
}

TEST(Saving, OneChosenFolderServesTheRestOfTheCommand) {
    ThreeReady three;
    Folder chosen(ZENDRY_TEST_WORK_DIR);
    three.harness.folderAnswer = [&](const FolderChoice&) { return std::optional<fs::path>(chosen.path); };
    three.model.saveAll();
    for (const Job& job : three.model.jobs()) EXPECT_EQ(job.state, JobState::saved);
    EXPECT_EQ(*three.model.jobs()[1].saved, chosen.path / "two.png");  // elsewhere it keeps its name
    EXPECT_EQ(*three.model.jobs()[2].saved, three.kept.path / "three-zendry.png");
    EXPECT_EQ(three.model.jobs()[1].savedBytes, 10);
    EXPECT_EQ(three.model.jobs()[1].detail, (chosen.path / "two.png").string());

    // Saving again reveals the saved copy instead.
    EXPECT_FALSE(three.model.save(three.model.jobs()[0].id));
    ASSERT_EQ(three.harness.revealed.size(), 1u);
    EXPECT_EQ(three.harness.revealed[0], three.kept.path / "one-zendry.png");
    EXPECT_TRUE(three.model.primary(three.model.jobs()[0].id));
    EXPECT_EQ(three.harness.revealed.size(), 2u);

    three.model.clearFinished();
    EXPECT_TRUE(three.model.jobs().empty());
}

TEST(Saving, ClearFinishedKeepsWhatIsUnsavedOrStillRunning) {
    ThreeReady three;
    const fs::path slow = writeText(three.harness.folder.path / "slow.png", "sleep 30\n" + readyScript);
    three.model.add({fileURL(slow)});
    ASSERT_TRUE(three.model.save(three.model.jobs()[0].id));
    three.model.clearFinished();
    ASSERT_EQ(three.model.jobs().size(), 3u);  // two unsaved copies and the running job stay
    EXPECT_EQ(three.model.jobs()[0].source.filename(), "two.png");
    EXPECT_EQ(three.model.jobs()[2].state, JobState::running);
    const QuitProtection protection = three.model.quitProtection();
    EXPECT_EQ(protection.pendingJobs, 1);
    EXPECT_EQ(protection.unsavedResults, 2);
    EXPECT_FALSE(three.model.isIdle());
}

TEST(Saving, AlternativesReportBackThroughTheirJob) {
    Harness harness;
    Folder kept(ZENDRY_TEST_WORK_DIR);
    QueueModel model(harness.services());
    // An unchanged PNG offers a WebP copy; the stand-in answers unchanged for that too.
    const std::string unchangedScript =
        "result {\"version\":1,\"outcome\":\"unchanged\",\"message\":\"No smaller copy at this quality.\","
        "\"originalBytes\":$ORIG,\"resultBytes\":0}\n";
    model.add({fileURL(writeText(kept.path / "flat.png", unchangedScript))});
    ASSERT_TRUE(waitUntil([&] { return settled(model); }));
    const Uuid flat = only(model).id;
    const auto ownSeconds = only(model).balancedSeconds;
    model.request(Alternative::jpeg, flat);  // not offered for a PNG
    EXPECT_TRUE(only(model).alternatives.empty());
    model.request(Alternative::webp, flat);
    ASSERT_TRUE(waitUntil([&] { return model.runningCount() == 0 && !only(model).alternatives.at(Alternative::webp).isPending(); }));
    EXPECT_EQ(only(model).alternatives.at(Alternative::webp),
              AlternativeState::failed("No smaller copy at this quality."));  // verbatim, not a fallback
    EXPECT_EQ(only(model).state, JobState::unchanged);
    EXPECT_EQ(only(model).balancedSeconds, ownSeconds);  // an alternative's run is not the job's time
    model.removeJob(flat);

    // A copy of an alternative that arrives after its job was saved is discarded.
    // A palette copy offers WebP whatever its size.
    const std::string slowAlternative =
        "targetsleep 1.5\nartifact result.png 10\nresult {\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
        "\"originalBytes\":$ORIG,\"resultBytes\":10,\"artifact\":\"result.png\",\"pngRoute\":\"palette\"}\n" +
        std::string(64, '#') + "\n";
    model.add({fileURL(writeText(kept.path / "photo.png", slowAlternative))});
    ASSERT_TRUE(waitUntil([&] { return settled(model); }));
    const Uuid photo = only(model).id;
    ASSERT_EQ(only(model).offeredAlternatives(), std::vector<Alternative>{Alternative::webp});
    model.request(Alternative::webp, photo);
    ASSERT_EQ(model.runningCount(), 1);
    ASSERT_TRUE(model.save(photo));
    EXPECT_EQ(only(model).state, JobState::saved);
    EXPECT_TRUE(only(model).alternatives.at(Alternative::webp).isRunning());
    ASSERT_TRUE(waitUntil([&] { return model.runningCount() == 0; }));
    EXPECT_TRUE(only(model).alternatives.empty());
    EXPECT_FALSE(fs::exists(scratchlayout::directory(model.root(), WorkItem::alternativeOf(photo, Alternative::webp))));
    model.shutdown();
}

}  // namespace
}  // namespace zendry::queuetest
