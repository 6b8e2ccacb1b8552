#include "QueueFixture.hpp"
#include "core/presentation/DragCopy.hpp"
#include "platform/image/TestImageWriters.hpp"

namespace zendry::queuetest {
namespace {

const std::string unchanged =
    "result {\"version\":1,\"outcome\":\"unchanged\",\"message\":\"No smaller copy at this quality.\","
    "\"originalBytes\":$ORIG,\"resultBytes\":0}\n";

TEST(Adding, FiftyAtMostWithOneAlertForTheRest) {
    Harness harness;
    QueueModel model(harness.services());
    std::vector<std::string> urls;
    // The five-second sleep keeps started jobs from finishing while the list is examined.
    for (int i = 0; i < 60; ++i)
        urls.push_back(fileURL(writeText(harness.folder.path / ("f" + std::to_string(i) + ".png"), "sleep 5\n" + unchanged)));
    urls.insert(urls.begin() + 1, urls.front());  // the same file twice in one arrival
    urls.push_back("https://example.com/a.png");
    int published = 0;
    QObject::connect(&model, &QueueModel::jobsChanged, [&] { ++published; });
    model.add(urls);
    ASSERT_EQ(model.jobs().size(), 50u);
    // The repeated f0.png at index 1 took no place: jobs()[1] is f1.png, and the order of arrival
    // is kept.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(model.jobs()[i].source.filename(), "f" + std::to_string(i) + ".png");
    EXPECT_EQ(model.jobs()[0].sourceBytes, static_cast<int64_t>(fs::file_size(harness.folder.path / "f0.png")));
    ASSERT_TRUE(model.alert());
    EXPECT_EQ(model.alert()->title, "Some files weren't added");
    // 62 URLs arrived and 50 were taken, but the message says 10: neither the duplicate nor the
    // web address is counted among the files left out.
    EXPECT_EQ(model.alert()->message,
              "10 files weren't added: the list holds 50. Clear finished files, then add them again.");
    EXPECT_GE(published, 2);  // the append, then the launches
    model.shutdown();
}

TEST(Adding, RefusalsAndSkipsThatSayNothing) {
    Harness harness;
    QueueModel model(harness.services());
    // The sleep keeps this job unfinished, so that adding the file again below meets it while it
    // is queued or running.
    const fs::path file = writeText(harness.folder.path / "a.png", "sleep 2\n" + unchanged);

    // While an update installs, even an empty arrival is refused with the alert.
    model.mayAddFiles = [] { return false; };
    model.add({});
    ASSERT_TRUE(model.alert());
    EXPECT_EQ(model.alert()->title, "Nothing was added");
    EXPECT_EQ(model.alert()->message,
              "Zendry is installing an update and will relaunch. Add these files again after it opens.");
    // Cleared so that the later checks for no alert can't be met by this old one.
    model.setAlert(std::nullopt);
    // The harness hands these files over as the user's choice. They are set before the refused
    // call too, so the empty list there shows that the refusal worked, not that nothing was
    // chosen.
    harness.chosenFiles = std::vector<std::string>{fileURL(file)};
    model.chooseFiles();  // no panel while installing
    EXPECT_TRUE(model.jobs().empty());
    model.mayAddFiles = [] { return true; };

    model.chooseFiles();
    ASSERT_EQ(model.jobs().size(), 1u);
    model.add({fileURL(file)});  // queued or running: skipped silently
    EXPECT_EQ(model.jobs().size(), 1u);
    EXPECT_FALSE(model.alert());

    // The application's own drag copy is not taken back in.
    const fs::path drag = dragcopy::folder(model.root()) / "X";
    fs::create_directories(drag);
    model.add({fileURL(writeText(drag / "a-zendry.png", unchanged))});
    EXPECT_EQ(model.jobs().size(), 1u);
    EXPECT_FALSE(model.alert());
    model.shutdown();
}

TEST(Adding, EachNewJobIsWeighedByItsMeasuredSource) {
    Harness harness;
    QueueServices services = harness.services();
    services.worker = harness.folder.path / "no-worker";  // the jobs fail at once; the estimates still land
    QueueModel model(services);
    const fs::path big = harness.folder.path / "big.png";
    // The header declares 4000 by 3000, or 12 million pixels, and the estimate of exactly 43
    // seconds below depends on that size.
    testimages::writeFile(big, testimages::pngDeclaring(4000, 3000));
    const fs::path gif = harness.folder.path / "tiny.gif";
    fs::copy_file(fs::path(ZENDRY_FIXTURES_DIR) / "legacy/tiny.gif", gif);
    const fs::path words = writeText(harness.folder.path / "words.pdf", "not a PDF");
    model.add({fileURL(big), fileURL(gif), fileURL(words)});
    ASSERT_TRUE(waitUntil([&] { return model.jobs()[0].expectedSeconds && model.jobs()[1].expectedSeconds; }));
    EXPECT_DOUBLE_EQ(*model.jobs()[0].expectedSeconds, 43.0);
    EXPECT_GT(*model.jobs()[1].expectedSeconds, 1.0);
    // The sleep blocks this thread while background work goes on, then processEvents delivers
    // whatever was posted meanwhile. A late estimate for the third file would show up here.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.jobs()[2].expectedSeconds);  // nothing to measure: the name's weight stays
    model.shutdown();
}

}  // namespace
}  // namespace zendry::queuetest
