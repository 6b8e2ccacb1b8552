#include "core/presentation/HeldReply.hpp"
#include "core/presentation/UpdateActivity.hpp"
#include "core/presentation/UpdateFeedPolicy.hpp"
#include "core/presentation/UpdateProgress.hpp"
#include "core/presentation/UpdateSchedule.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zendry {

TEST(UpdateActivity, EveryEventFromEveryState) {
    const UpdateActivity idle = UpdateActivity::idle();
    const UpdateActivity waiting = UpdateActivity::waiting("2.1");
    const UpdateActivity installing = UpdateActivity::installing();
    struct Case {
        UpdateEvent event;
        UpdateActivity fromIdle, fromWaiting, fromInstalling;
    };
    const Case cases[] = {
        {UpdateEvent::found("2.2"), UpdateActivity::waiting("2.2"), UpdateActivity::waiting("2.2"), installing},
        {UpdateEvent::downloadStarted(), installing, installing, installing},
        {UpdateEvent::attended(), idle, idle, installing},
        {UpdateEvent::noUpdateFound(), idle, idle, installing},
        {UpdateEvent::installAborted(), idle, waiting, idle},
        {UpdateEvent::sessionFinished(), idle, waiting, idle},
    };
    for (const Case& c : cases) {
        const int kind = static_cast<int>(c.event.kind);
        EXPECT_EQ(idle.applying(c.event), c.fromIdle) << kind;
        EXPECT_EQ(waiting.applying(c.event), c.fromWaiting) << kind;
        EXPECT_EQ(installing.applying(c.event), c.fromInstalling) << kind;
    }
    EXPECT_FALSE(installing.acceptsFiles());
    EXPECT_TRUE(waiting.acceptsFiles());
    EXPECT_EQ(waiting.waitingVersion(), "2.1");
    EXPECT_EQ(idle.waitingVersion(), std::nullopt);
    EXPECT_NE(waiting, UpdateActivity::waiting("2.2"));
}

TEST(UpdateProgress, DownloadFillsItsShareOnlyOnceTheLengthIsKnown) {
    using E = UpdateProgress::Event;
    UpdateProgress p;
    EXPECT_TRUE(p.isIndeterminate());
    p.apply(E::received(500));
    EXPECT_EQ(p.fraction(), 0);
    EXPECT_TRUE(p.isIndeterminate());
    p.apply(E::expectedLength(2000));
    EXPECT_FALSE(p.isIndeterminate());
    EXPECT_EQ(p.fraction(), 0);
    p.apply(E::received(500));  // counts the bytes received before the length came
    EXPECT_DOUBLE_EQ(p.fraction(), 0.5 * 0.85);
    p.apply(E::received(5000));
    EXPECT_DOUBLE_EQ(p.fraction(), 0.85);
    p.apply(E::received(std::numeric_limits<uint64_t>::max()));
    EXPECT_DOUBLE_EQ(p.fraction(), 0.85);
}

TEST(UpdateProgress, ExtractionInstallationAndRestart) {
    using E = UpdateProgress::Event;
    struct Case {
        double extracting;
        double fraction;
    };
    const Case cases[] = {{0, 0.85},   {-1, 0.85}, {std::nan(""), 0.85}, {INFINITY, 0.85},
                          {0.5, 0.925}, {2, 1.0}};
    for (const Case& c : cases) {
        UpdateProgress p;
        p.apply(E::extracting(c.extracting));
        EXPECT_EQ(p.phase(), UpdateProgress::Phase::extracting);
        EXPECT_DOUBLE_EQ(p.fraction(), c.fraction) << c.extracting;
    }

    UpdateProgress p;
    p.apply(E::expectedLength(100));
    p.apply(E::received(100));
    p.apply(E::extracting(0.5));
    p.apply(E::received(1));  // never moves back
    EXPECT_EQ(p.phase(), UpdateProgress::Phase::downloading);
    EXPECT_DOUBLE_EQ(p.fraction(), 0.925);
    p.apply(E::installing());
    EXPECT_TRUE(p.isIndeterminate());
    EXPECT_EQ(p.fraction(), 1);
    p.apply(E::extracting(0.1));
    EXPECT_EQ(p.phase(), UpdateProgress::Phase::extracting);
    EXPECT_EQ(p.fraction(), 1);
    p.apply(E::downloadStarted());
    EXPECT_EQ(p, UpdateProgress());
}

TEST(UpdateFeedPolicy, ProductionBuildsTakeOnlyTheExactProductionFeed) {
    const std::string& production = updatefeedpolicy::production();
    EXPECT_TRUE(production.starts_with("https://")) << production;
    EXPECT_TRUE(production.ends_with("/appcast.xml")) << production;
    std::string upper = production;
    upper[8] = static_cast<char>(std::toupper(upper[8]));
    EXPECT_EQ(updatefeedpolicy::resolve(production, false), production);
    EXPECT_EQ(updatefeedpolicy::resolve(std::nullopt, false), std::nullopt);
    EXPECT_EQ(updatefeedpolicy::resolve(upper, false), std::nullopt);
    EXPECT_EQ(updatefeedpolicy::resolve(production + "/", false), std::nullopt);
    EXPECT_EQ(updatefeedpolicy::resolve("https://updates.example.org/appcast.xml", false), std::nullopt);
}

TEST(UpdateFeedPolicy, TestBuildsTakeOnlyAPlainHttpsFeedOnAnotherHost) {
    const std::string& production = updatefeedpolicy::production();
    std::string productionUpperHost = production;
    for (size_t i = 8; i < productionUpperHost.find('/', 8); ++i)
        productionUpperHost[i] = static_cast<char>(std::toupper(productionUpperHost[i]));
    struct Case {
        std::string feed;
        bool accepted;
    };
    const Case cases[] = {
        {"https://beta.example.org/appcast.xml", true},
        {"https://beta.example.org:443/feeds/appcast.xml", true},
        {"https://Beta.Example.org/appcast.xml", true},
        {production, false},
        {productionUpperHost, false},
        {"https://beta.example.org:8443/appcast.xml", false},
        {"https://beta.example.org/appcast.xml?channel=beta", false},
        {"https://beta.example.org/appcast.xml?", false},
        {"https://beta.example.org/appcast.xml#top", false},
        {"https://tester@beta.example.org/appcast.xml", false},
        {"https://tester:secret@beta.example.org/appcast.xml", false},
        {"https://@beta.example.org/appcast.xml", false},
        {"https://localhost/appcast.xml", false},
        {"http://beta.example.org/appcast.xml", false},
        {"HTTPS://beta.example.org/appcast.xml", false},
        {"ftp://beta.example.org/appcast.xml", false},
        {"https://beta.example.org/appcast.xml.bak", false},
        {"https://beta.example.org/feed", false},
        {"https://beta example.org/appcast.xml", false},
        {"beta.example.org/appcast.xml", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto resolved = updatefeedpolicy::resolve(c.feed, true);
        if (c.accepted) {
            EXPECT_EQ(resolved, c.feed);
        } else {
            EXPECT_EQ(resolved, std::nullopt) << c.feed;
        }
    }
    EXPECT_EQ(updatefeedpolicy::resolve(std::nullopt, true), std::nullopt);
}

TEST(UpdateSchedule, ChecksAndActivation) {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::time_point{} + hours(500000);
    EXPECT_TRUE(updateschedule::checksOnActivation(std::nullopt, now));
    EXPECT_TRUE(updateschedule::checksOnActivation(now - seconds(1800), now));
    EXPECT_FALSE(updateschedule::checksOnActivation(now - seconds(1799), now));
    EXPECT_FALSE(updateschedule::checksOnActivation(now + seconds(5000), now));
    EXPECT_FALSE(updateschedule::mayCheck(true, true));
    EXPECT_TRUE(updateschedule::mayCheck(false, true));
    EXPECT_TRUE(updateschedule::mayCheck(true, false));
    EXPECT_TRUE(updateschedule::automaticChecksEnabled(std::nullopt));
    EXPECT_FALSE(updateschedule::automaticChecksEnabled(false));
}

TEST(HeldReply, AnswersOnceAndNotFromInsideItself) {
    int calls = 0;
    int lastValue = 0;
    std::optional<HeldReply<int>> held;
    bool innerAnswer = true;
    held.emplace([&](int v) {
        ++calls;
        lastValue = v;
        innerAnswer = held->answer(9);
    });
    EXPECT_FALSE(held->isAnswered());
    EXPECT_TRUE(held->answer(4));
    EXPECT_TRUE(held->isAnswered());
    EXPECT_FALSE(innerAnswer);
    EXPECT_FALSE(held->answer(5));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastValue, 4);

    bool called = false;
    { HeldReply<int> dropped([&](int) { called = true; }); }
    EXPECT_FALSE(called);
}

TEST(PillInstallDecision, InstallsAtOnceOnlyWhenAllThreeHold) {
    for (int bits = 0; bits < 8; ++bits) {
        const bool a = bits & 1, b = bits & 2, c = bits & 4;
        EXPECT_EQ(pillinstalldecision::decide(a, b, c),
                  bits == 7 ? PillInstallDecision::installNow : PillInstallDecision::standard);
    }
}

}  // namespace zendry

#include "core/presentation/ApplicationInfo.hpp"

namespace zendry {

TEST(ApplicationInfo, UpdatesNeedAKeyAndAFeedTheBuildMayUse) {
    ApplicationInfo info{"1.0.0", "7", updatefeedpolicy::production(), "key", false};
    EXPECT_EQ(info.buildNumber(), 7);
    EXPECT_EQ(info.feed(), updatefeedpolicy::production());
    EXPECT_TRUE(info.updatesEnabled());
    info.updateTestBootstrap = true;  // a test build never takes the production feed
    EXPECT_FALSE(info.updatesEnabled());
    info.updateFeed = "https://beta.example.org/appcast.xml";
    EXPECT_TRUE(info.updatesEnabled());
    info.updatePublicKey = std::nullopt;
    EXPECT_FALSE(info.updatesEnabled());
}

}  // namespace zendry
