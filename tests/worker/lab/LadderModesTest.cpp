/*
 * Runs the worker's lab-ladder and lab-judge modes and checks the JSON report that they write
 * beside the result. A ladder encodes the source once for each usable quality and scores each
 * rung, while judging scores files that already exist. One shared check covers the report's shape,
 * the digests of the rung files and the clean-up, and the tests add what is particular to a format
 * or a refusal. A refused source exits with status 0 and says why in the result, whereas wrong
 * arguments exit with status 1 and a message on the error output.
 */
#include <sys/stat.h>

#include <regex>
#include <set>

#include "LabFixture.hpp"
#include "core/imaging/BalancedNext.hpp"
#include "core/imaging/ModernQualitySearch.hpp"
#include "platform/crypto/Sha256.hpp"

namespace zendry::labtest {
namespace {

using Json = nlohmann::json;

// A score is null when it was not taken, as with the full-frame score under a short time budget.
bool numberOrNull(const Json& value) { return value.is_null() || value.is_number(); }

class LadderModes : public LabFixture {
protected:
    // The digest is taken again from the file on disk, so a rung whose file changed after it was
    // recorded would fail.
    static std::string sha256Of(const fs::path& file) {
        const std::string bytes = slurp(file);
        return platform::Sha256::hex(
            platform::Sha256::of({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    }

    // The report's shape: every key with its JSON type, and rungs that describe their files.
    void expectReport(const Json& r, const std::string& codec) {
        const std::set<std::string> keys{"schema", "codec", "width", "height", "grayscale", "icc_embedded", "crops",
                                         "stage_seconds", "rungs", "judged", "judges"};
        std::set<std::string> found;
        for (const auto& [key, value] : r.items()) found.insert(key);
        // Comparing whole sets catches an extra key as well as a missing one.
        EXPECT_EQ(found, keys);
        EXPECT_EQ(r["schema"], 1);
        EXPECT_EQ(r["codec"], codec);
        EXPECT_TRUE(r["width"].is_number_integer() && r["height"].is_number_integer());
        EXPECT_TRUE(r["grayscale"].is_boolean() && r["icc_embedded"].is_boolean());
        EXPECT_EQ(r["crops"], 1);
        EXPECT_TRUE(r["stage_seconds"].is_number());
        // The digests in the report name the judge builds behind the scores, and must be the ones
        // compiled into the code.
        EXPECT_EQ(r["judges"], (Json{{"butteraugli_code_sha256", modernqualitysearch::judgeCodeSHA256},
                                     {"ssimulacra2_code_sha256", balancednext::ssimulacra2CodeSHA256}}));
        for (const auto& rung : r["rungs"]) {
            EXPECT_EQ(rung.size(), 9u);
            // Rungs give a bare file name, relative to the scratch folder.
            const fs::path file = scratch_ / rung["file"].get<std::string>();
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(rung["bytes"], fs::file_size(file));
            EXPECT_EQ(rung["sha256"], sha256Of(file));
            EXPECT_TRUE(rung["encode_seconds"].is_number() && rung["measure_seconds"].is_number());
            EXPECT_TRUE(numberOrNull(rung["ssimulacra2"]) && numberOrNull(rung["prediction_ssimulacra2"]));
            EXPECT_TRUE(rung["butteraugli_max"].is_number()) << rung;
        }
        // Judging leaves no intermediates.
        for (const auto& name : scratchNames()) {
            // A search within the name, so that numbered or differently ending variants are caught
            // too.
            EXPECT_EQ(name.find("judge-decoded"), std::string::npos) << name;
            EXPECT_EQ(name.find("global-jpeg-"), std::string::npos) << name;
            EXPECT_NE(name, "judge-report.txt");
            EXPECT_NE(name, "ssim-crop-report.txt");
            EXPECT_NE(name, "avif-faithful.png");
        }
        // The result's own form.
        EXPECT_EQ(resultText(), R"({"version":1,"outcome":"ready","message":")" +
                                    std::string(r["judged"].empty() ? "ladder" : "judged") +
                                    R"(","originalBytes":0,"resultBytes":0})");
    }
};

TEST_F(LadderModes, ColourJPEGWithProfile) {
    // The staged profile and the crops are new files of the run's own, never written through a planted link.
    const fs::path victim = originals_ / "victim.txt";
    spit(victim, "keep");
    const std::vector<std::string> planted{"jpeg-source.icc", "judge-reference-0.ppm", "judge-candidate-0.ppm"};
    // Each name that the worker is about to create already leads to the victim, so writing through
    // a link would change its text.
    for (const std::string& name : planted) fs::create_symlink(victim, scratch_ / name);
    // The empty entry and the x are passed over, but the repeated 80 is kept, which gives three
    // rungs: 80, 90, 80.
    const auto exit = ladder(jpeg("photo", false, true), "80,,90,x,80");
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;
    EXPECT_EQ(slurp(victim), "keep");
    // Looks at the entry itself and not its target, so a link left in place would show.
    for (const std::string& name : planted) EXPECT_FALSE(fs::is_symlink(scratch_ / name)) << name;
    const Json r = report();
    expectReport(r, "jpeg");
    EXPECT_EQ(r["width"], 96);
    EXPECT_EQ(r["grayscale"], false);
    EXPECT_EQ(r["icc_embedded"], true);
    ASSERT_EQ(r["rungs"].size(), 3u);
    EXPECT_EQ(r["rungs"][0]["setting"], 80);
    EXPECT_EQ(r["rungs"][1]["setting"], 90);
    // The first and third rungs name the same file, so the digest check above holds for both only
    // if the repeated encode gave identical bytes.
    EXPECT_EQ(r["rungs"][2]["file"], "rung-80.jpg");
    // Full-frame and crop scores are both taken, and a higher quality scores higher.
    for (const auto& rung : r["rungs"]) {
        EXPECT_TRUE(rung["ssimulacra2"].is_number()) << rung;
        EXPECT_TRUE(rung["prediction_ssimulacra2"].is_number()) << rung;
    }
    // The two scales run in opposite directions: SSIMULACRA 2 rises with quality, while
    // Butteraugli measures a distance that falls.
    EXPECT_GT(r["rungs"][1]["ssimulacra2"].get<double>(), r["rungs"][0]["ssimulacra2"].get<double>());
    EXPECT_LT(r["rungs"][1]["butteraugli_max"].get<double>(), r["rungs"][0]["butteraugli_max"].get<double>());
    EXPECT_GT(fs::file_size(scratch_ / "jpeg-source.icc"), 0u);
    EXPECT_TRUE(fs::exists(scratch_ / "judge-reference-0.ppm"));
    EXPECT_TRUE(fs::exists(scratch_ / "judge-candidate-0.ppm"));

    // A second run in the same scratch folder stops at the private copy.
    const auto again = ladder(jpeg("photo", false, true), "80");
    // The copy made by the first run is still there and a private copy refuses an existing
    // destination, so this run is skipped.
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(result().outcome, Outcome::skipped);
    EXPECT_NE(result().message.find("couldn’t be copied"), std::string::npos) << result().message;
}

TEST_F(LadderModes, GreyJPEGStagesAGreyPlaneAndNoProfile) {
    const auto exit = ladder(jpeg("grey", true, false), "85");
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;
    const Json r = report();
    expectReport(r, "jpeg");
    EXPECT_EQ(r["grayscale"], true);
    EXPECT_EQ(r["icc_embedded"], false);
    // The header takes 3 + 6 + 4 = 13 bytes and each pixel one, so 6157 bytes in all; three
    // channels would need 18432 for the pixels alone.
    EXPECT_EQ(fs::file_size(scratch_ / "jpeg-source.pgm"), std::string("P5\n96 64\n255\n").size() + 96 * 64);
    EXPECT_TRUE(r["rungs"][0]["ssimulacra2"].is_number()) << r["rungs"][0];
}

TEST_F(LadderModes, WebPAndAVIFCarryTheCropScoreTwice) {
    // Both pictures are made before the first pass and lie among the originals, so emptying the
    // scratch folder does not touch them.
    for (const auto& [codec, file] : {std::pair<std::string, fs::path>{"webp", webp("photo")}, {"avif", avif("still")}}) {
        freshScratch();
        const auto exit = ladder(file, "60,90");
        ASSERT_EQ(exit.status, 0) << exit.errorOutput;
        const Json r = report();
        expectReport(r, codec);
        ASSERT_EQ(r["rungs"].size(), 2u);
        for (const auto& rung : r["rungs"]) {
            EXPECT_TRUE(rung["ssimulacra2"].is_number()) << rung;
            // For these formats the full-frame field repeats the crop score; only JPEG sources get
            // a separate full-frame measurement.
            EXPECT_EQ(rung["ssimulacra2"], rung["prediction_ssimulacra2"]);
        }
        EXPECT_TRUE(fs::exists(scratch_ / ("rung-90." + codec)));
        EXPECT_EQ(r["icc_embedded"], false);
    }
}

TEST_F(LadderModes, JudgeModeScoresGivenCopiesAndRefusesOtherFormats) {
    const fs::path source = jpeg("photo", false, false);
    const fs::path copy = root_ / "copy.jpg";
    // Encoded from the PNG that the source JPEG was made from, so the two have equal dimensions
    // and differ only in quality.
    ASSERT_EQ(runTool(tool("cjpegli"), {(originals_ / "photo.png").string(), copy.string(), "-q", "70"}), 0);
    auto exit = judge(source, {copy});
    ASSERT_EQ(exit.status, 0) << exit.errorOutput;
    const Json r = report();
    expectReport(r, "jpeg");
    EXPECT_TRUE(r["rungs"].empty());
    ASSERT_EQ(r["judged"].size(), 1u);
    const Json& judged = r["judged"][0];
    EXPECT_EQ(judged.size(), 7u);
    // A judged file is reported under the path as given, unlike a rung, which has a name within
    // the scratch folder.
    EXPECT_EQ(judged["file"], copy.string());
    EXPECT_EQ(judged["bytes"], fs::file_size(copy));
    EXPECT_EQ(judged["sha256"], sha256Of(copy));
    EXPECT_TRUE(judged["ssimulacra2"].is_number());
    // The worker's own copy of the judged file is gone after the run.
    EXPECT_FALSE(fs::exists(scratch_ / "candidate.jpg"));

    // A WebP given for a JPEG source does not decode with djpeg; a FIFO is refused, never waited on.
    for (const fs::path& bad : {webp("other"), root_ / "fifo"}) {
        freshScratch();
        // The FIFO is made here because the loop's list only names it; with no writer, a blocking
        // open would stall the run.
        if (bad.filename() == "fifo") {
            ASSERT_EQ(::mkfifo(bad.c_str(), 0600), 0);
        }
        exit = judge(source, {bad});
        ASSERT_EQ(exit.status, 0);
        EXPECT_EQ(result().outcome, Outcome::skipped);
        // The message is fixed only for the WebP, which fails in decoding; for the FIFO the
        // outcome alone is checked.
        if (bad.filename() != "fifo") {
            EXPECT_EQ(result().message, "Output image validation failed.");
        }
        // A single bad file ends the whole run without a report, and the copy is cleared away on
        // this path as well.
        EXPECT_FALSE(fs::exists(reportPath()));
        EXPECT_FALSE(fs::exists(scratch_ / "candidate.jpg"));
    }
}

TEST_F(LadderModes, RefusedSourcesAndArgumentForms) {
    ASSERT_EQ(ladder(png("flat.png", picture(32, 32)), "80").status, 0);
    EXPECT_EQ(result().outcome, Outcome::skipped);
    EXPECT_EQ(result().message, "No Balanced-next ladder for this format.");
    EXPECT_FALSE(fs::exists(reportPath()));

    const fs::path requestFile = writeRequest(request(originals_ / "flat.png").dump());
    // One form has a file too few and the other an argument too many: judging needs at least one
    // file, and a ladder takes its qualities as a single argument.
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"lab-judge", requestFile.string(), resultPath().string()},
          {"lab-ladder", requestFile.string(), resultPath().string(), "80", "90"}}) {
        const auto exit = run(form);
        EXPECT_EQ(exit.status, 1);
        EXPECT_NE(exit.errorOutput.find("Expected request and result paths"), std::string::npos) << exit.errorOutput;
    }

    // No number at all: no rung, yet a report.
    freshScratch();
    ASSERT_EQ(ladder(jpeg("photo", false, false), ",x,").status, 0);
    EXPECT_TRUE(report()["rungs"].empty());
    EXPECT_TRUE(report()["judged"].empty());
}

TEST_F(LadderModes, FullFrameScoreNeedsTimeAndKeepsScratchOnlyWhenAsked) {
    const fs::path source = jpeg("photo", false, false);
    // With a budget of 3 the full-frame score is left out and the crop score is still taken, so
    // the run gives a usable rung.
    ASSERT_EQ(ladder(source, "80", {"ZENDRY_TIME_BUDGET=3"}).status, 0);
    // Held by value, because the report is a temporary that is gone at the end of the statement.
    Json rung = report()["rungs"][0];
    EXPECT_TRUE(rung["ssimulacra2"].is_null()) << rung;
    EXPECT_TRUE(rung["prediction_ssimulacra2"].is_number()) << rung;

    freshScratch();
    // The variable is set but empty, and that already counts as asking.
    ASSERT_EQ(ladder(source, "80", {"ZENDRY_KEEP_SCRATCH="}).status, 0);
    rung = report()["rungs"][0];
    EXPECT_TRUE(rung["ssimulacra2"].is_number()) << rung;
    // In an ordinary run these four intermediates are removed after scoring.
    for (const char* name : {"global-jpeg-candidate.ppm", "global-jpeg-reference.png", "global-jpeg-candidate.png",
                             "global-jpeg-score.txt"})
        EXPECT_TRUE(fs::exists(scratch_ / name)) << name;
}

}  // namespace
}  // namespace zendry::labtest
