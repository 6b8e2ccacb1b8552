#include "core/video/VideoRules.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace zendry {
namespace {

using Json = nlohmann::json;

Json baseRules() {
    return Json::parse(R"({
        "schema": 1,
        "picture": {"shortSide": 720, "longSide": 1280, "maxFps": 30},
        "rate": {"mode": "abr2", "anchorKbps": 2500},
        "audio": {"kbps": 128, "passthroughMaxKbps": 160},
        "publish": {"lighterThan": 0.9}
    })");
}

enum class Outcome { valid, invalid, undecodable };

Outcome outcomeOf(const std::string& text) {
    const auto rules = VideoRules::decode(text);
    if (!rules) return Outcome::undecodable;
    return rules->isValid() ? Outcome::valid : Outcome::invalid;
}

TEST(VideoRules, BoundsAndTypes) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        Outcome outcome;
    };
    const Json crfRate = {{"mode", "crf"}, {"anchorKbps", 2500}, {"crf", 23}};
    const Case cases[] = {
        {"base", [](Json&) {}, Outcome::valid},
        {"schema 2", [](Json& j) { j["schema"] = 2; }, Outcome::invalid},
        {"unknown mode", [](Json& j) { j["rate"]["mode"] = "vbr"; }, Outcome::invalid},
        {"anchor 99", [](Json& j) { j["rate"]["anchorKbps"] = 99; }, Outcome::invalid},
        {"anchor 40000", [](Json& j) { j["rate"]["anchorKbps"] = 40000; }, Outcome::valid},
        {"crf mode", [&](Json& j) { j["rate"] = crfRate; }, Outcome::valid},
        {"crf mode without crf", [&](Json& j) { j["rate"] = crfRate; j["rate"].erase("crf"); }, Outcome::invalid},
        {"crf mode with null crf", [&](Json& j) { j["rate"] = crfRate; j["rate"]["crf"] = nullptr; }, Outcome::invalid},
        {"crf 41", [&](Json& j) { j["rate"] = crfRate; j["rate"]["crf"] = 41; }, Outcome::invalid},
        {"crf 40", [&](Json& j) { j["rate"] = crfRate; j["rate"]["crf"] = 40.0; }, Outcome::valid},
        {"crf 99 untested in abr2", [](Json& j) { j["rate"]["crf"] = 99; }, Outcome::valid},
        {"any vbvMaxKbps", [](Json& j) { j["rate"]["vbvMaxKbps"] = -5; }, Outcome::valid},
        {"long side below short", [](Json& j) { j["picture"] = {{"shortSide", 1080}, {"longSide", 1079}, {"maxFps", 30}}; }, Outcome::invalid},
        {"144 by 144", [](Json& j) { j["picture"] = {{"shortSide", 144}, {"longSide", 144}, {"maxFps", 30}}; }, Outcome::valid},
        {"long side 3841", [](Json& j) { j["picture"]["longSide"] = 3841; }, Outcome::invalid},
        {"maxFps 60.5", [](Json& j) { j["picture"]["maxFps"] = 60.5; }, Outcome::invalid},
        {"passthrough kbps-1", [](Json& j) { j["audio"]["passthroughMaxKbps"] = 127; }, Outcome::valid},
        {"passthrough kbps-2", [](Json& j) { j["audio"]["passthroughMaxKbps"] = 126; }, Outcome::invalid},
        {"lighterThan 0.29", [](Json& j) { j["publish"]["lighterThan"] = 0.29; }, Outcome::invalid},
        {"box", [](Json& j) { j["shareBox"] = {{"bytes", 1000000}, {"minVideoKbps", 100}, {"containerFactor", 0.8}}; }, Outcome::valid},
        {"box 999999 bytes", [](Json& j) { j["shareBox"] = {{"bytes", 999999}, {"minVideoKbps", 300}, {"containerFactor", 0.95}}; }, Outcome::invalid},
        {"box factor 1.01", [](Json& j) { j["shareBox"] = {{"bytes", 25000000}, {"minVideoKbps", 300}, {"containerFactor", 1.01}}; }, Outcome::invalid},
        {"null box", [](Json& j) { j["shareBox"] = nullptr; }, Outcome::valid},
        {"empty ladder", [](Json& j) { j["ladder"] = Json::array(); }, Outcome::valid},
        {"rung above short side", [](Json& j) { j["ladder"] = {{{"minKbps", 0}, {"shortSide", 721}}}; }, Outcome::invalid},
        {"rung minKbps -1", [](Json& j) { j["ladder"] = {{{"minKbps", -1}, {"shortSide", 360}}}; }, Outcome::invalid},
        {"unknown keys ignored", [](Json& j) { j["extra"] = {1, 2}; j["rate"]["note"] = "x"; }, Outcome::valid},
        {"whole number with fraction part", [](Json& j) { j["rate"]["anchorKbps"] = 2500.0; }, Outcome::valid},
        {"integer key given 2.5", [](Json& j) { j["schema"] = 2.5; }, Outcome::undecodable},
        {"integer above 64 bits", [](Json& j) { j["rate"]["vbvMaxKbps"] = 18446744073709551615ull; }, Outcome::undecodable},
        {"boolean for integer", [](Json& j) { j["audio"]["kbps"] = true; }, Outcome::undecodable},
        {"string for number", [](Json& j) { j["publish"]["lighterThan"] = "0.9"; }, Outcome::undecodable},
        {"number for mode", [](Json& j) { j["rate"]["mode"] = 2; }, Outcome::undecodable},
        {"missing audio", [](Json& j) { j.erase("audio"); }, Outcome::undecodable},
        {"null required key", [](Json& j) { j["picture"]["maxFps"] = nullptr; }, Outcome::undecodable},
        {"ladder not an array", [](Json& j) { j["ladder"] = {{"minKbps", 0}, {"shortSide", 360}}; }, Outcome::undecodable},
        {"rung missing a key", [](Json& j) { j["ladder"] = {{{"minKbps", 0}}}; }, Outcome::undecodable},
        {"box not an object", [](Json& j) { j["shareBox"] = 25000000; }, Outcome::undecodable},
    };
    for (const auto& c : cases) {
        Json j = baseRules();
        c.change(j);
        EXPECT_EQ(outcomeOf(j.dump()), c.outcome) << c.name;
    }
    EXPECT_EQ(outcomeOf("not json"), Outcome::undecodable);
    EXPECT_EQ(outcomeOf("[1]"), Outcome::undecodable);
    EXPECT_EQ(outcomeOf(""), Outcome::undecodable);
}

TEST(VideoRules, NaNFailsEveryBound) {
    const auto valid = *VideoRules::decode(baseRules().dump());
    ASSERT_TRUE(valid.isValid());
    const double nan = std::nan("");
    std::vector<std::function<void(VideoRules&)>> changes = {
        [&](VideoRules& r) { r.picture.maxFps = nan; },
        [&](VideoRules& r) { r.publish.lighterThan = nan; },
        [&](VideoRules& r) { r.rate.mode = "crf"; r.rate.crf = nan; },
        [&](VideoRules& r) { r.shareBox = VideoRules::ShareBox{25'000'000, 300, nan}; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        VideoRules r = valid;
        changes[i](r);
        EXPECT_FALSE(r.isValid()) << i;
    }
}

TEST(VideoRules, EncodesBackToTheSameRulesLeavingAbsentFieldsOut) {
    Json j = baseRules();
    j["rate"]["vbvMaxKbps"] = 8000;
    j["shareBox"] = {{"bytes", 25000000}, {"minVideoKbps", 300}, {"containerFactor", 0.95}};
    j["ladder"] = {{{"minKbps", 800}, {"shortSide", 540}}};
    for (const Json& source : {baseRules(), j}) {
        const auto rules = VideoRules::decode(source.dump());
        ASSERT_TRUE(rules);
        const std::string text = rules->encode();
        EXPECT_EQ(VideoRules::decode(text), rules);
        EXPECT_EQ(Json::parse(text), Json::parse(source.dump()));
    }
    EXPECT_EQ(VideoRules::decode(baseRules().dump())->encode().find("crf"), std::string::npos);
}

class VideoRulesLoader : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("zendry-video-rules-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "libexec" / "zendry");
        std::filesystem::create_directories(root / "share" / "zendry");
        std::filesystem::create_directories(root / "bin");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    static std::string rulesWithAnchor(int anchor) {
        Json j = baseRules();
        j["rate"]["anchorKbps"] = anchor;
        return j.dump();
    }
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::optional<int64_t> anchorLoaded(const std::filesystem::path& exe, std::optional<std::string> env) {
        const auto rules = videoshare::loadRules(exe, env);
        if (!rules) return std::nullopt;
        return rules->rate.anchorKbps;
    }

    std::filesystem::path root;
    std::filesystem::path worker() const { return root / "libexec" / "zendry" / "ZendryWorker"; }
    std::filesystem::path resources() const { return root / "share" / "zendry" / "video-share-rules.json"; }
    std::filesystem::path beside() const { return root / "libexec" / "zendry" / "video-share-rules.json"; }
};

TEST_F(VideoRulesLoader, TriesResourcesThenEnvironmentThenBesideTheProgram) {
    const auto env = (root / "env.json").string();
    write(resources(), rulesWithAnchor(1000));
    write(env, rulesWithAnchor(2000));
    write(beside(), rulesWithAnchor(3000));
    EXPECT_EQ(anchorLoaded(worker(), env), 1000);

    write(resources(), rulesWithAnchor(50));  // decodes but is invalid
    EXPECT_EQ(anchorLoaded(worker(), env), 2000);
    EXPECT_EQ(anchorLoaded(worker(), (root / "missing.json").string()), 3000);
    EXPECT_EQ(anchorLoaded(worker(), std::nullopt), 3000);

    write(env, "{\"schema\": 1");
    std::filesystem::remove(beside());
    EXPECT_EQ(anchorLoaded(worker(), env), std::nullopt);
    EXPECT_EQ(anchorLoaded(worker(), root.string()), std::nullopt);  // a folder is not a rules file
}

TEST_F(VideoRulesLoader, TheApplicationFindsTheSameResourcesFolder) {
    write(resources(), rulesWithAnchor(1000));
    EXPECT_EQ(anchorLoaded(root / "bin" / "Zendry", std::nullopt), 1000);
}

TEST_F(VideoRulesLoader, ReadsTheEnvironmentVariable) {
    const auto env = (root / "env.json").string();
    write(env, rulesWithAnchor(2000));
    ::setenv("ZENDRY_VIDEO_RULES", env.c_str(), 1);
    const auto rules = videoshare::loadRules(worker());
    ::unsetenv("ZENDRY_VIDEO_RULES");
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->rate.anchorKbps, 2000);
}

TEST(VideoRulesShipped, TheStagedRulesFileIsValid) {
    const auto rules = videoshare::loadRules(std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker", std::nullopt);
    ASSERT_TRUE(rules);
    EXPECT_TRUE(rules->isValid());
}

}  // namespace
}  // namespace zendry
