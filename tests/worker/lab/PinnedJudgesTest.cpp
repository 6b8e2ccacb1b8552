#include <sys/stat.h>
#include <sys/wait.h>

#include "LabFixture.hpp"
#include "core/imaging/ModernQualitySearch.hpp"
#include "worker/lab/PinnedJudges.hpp"

namespace zendry::labtest {
namespace {

// A copy of the staged worker in a folder of its own, so that what stands beside it is the test's choice;
// the encoders still come from the tools prefix, cjpegli from ZENDRY_CJPEGLI.
class JudgeLookup : public LabFixture {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        folder_ = root_ / "libexec";
        fs::create_directories(folder_);
        fs::copy_file(worker(), folder_ / "ZendryWorker");
        source_ = jpeg("photo", false, false);
    }

    void besideWorker(const std::string& name, const fs::path& program) const {
        fs::copy_file(program, folder_ / name);
        fs::permissions(folder_ / name, fs::perms::owner_all);
    }
    void script(const std::string& name, const std::string& body) const {
        spit(folder_ / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(folder_ / name, fs::perms::owner_all);
    }
    std::string messageOf(const std::vector<std::string>& environment) {
        freshScratch();
        std::vector<std::string> env{"ZENDRY_CJPEGLI=" + tool("cjpegli").string()};
        env.insert(env.end(), environment.begin(), environment.end());
        const auto exit =
            run({"lab-ladder", writeRequest(request(source_).dump()).string(), resultPath().string(), "80"}, env,
                folder_ / "ZendryWorker");
        EXPECT_EQ(exit.status, 0) << exit.errorOutput;
        return result().message;
    }

    fs::path folder_;
    fs::path source_;
};

TEST_F(JudgeLookup, OnlyThePinnedBuildsAreAccepted) {
    const std::string butteraugli = "ZENDRY_BUTTERAUGLI=" + tool("butteraugli_main").string();
    const std::string ssimulacra2 = "ZENDRY_SSIMULACRA2=" + tool("ssimulacra2").string();
    // Neither judge: the Butteraugli one is named first.
    EXPECT_EQ(messageOf({}), "The pinned butteraugli_main is unavailable.");
    EXPECT_EQ(messageOf({butteraugli}), "The pinned ssimulacra2 is unavailable.");
    EXPECT_EQ(messageOf({butteraugli, ssimulacra2}), "ladder");

    // A script that answers like the judge, and another program under the judge's name, are refused
    // beside the worker and in the environment alike.
    script("butteraugli_main", "echo 0.5");
    besideWorker("ssimulacra2", tool("cjpegli"));
    EXPECT_EQ(messageOf({}), "The pinned butteraugli_main is unavailable.");
    EXPECT_EQ(messageOf({"ZENDRY_BUTTERAUGLI=" + (folder_ / "butteraugli_main").string(), ssimulacra2}),
              "The pinned butteraugli_main is unavailable.");
    // A pinned build in the environment serves when the one beside the worker is not pinned.
    EXPECT_EQ(messageOf({butteraugli, ssimulacra2}), "ladder");
    EXPECT_EQ(messageOf({butteraugli, "ZENDRY_SSIMULACRA2=" + (folder_ / "ssimulacra2").string()}),
              "The pinned ssimulacra2 is unavailable.");
    // An empty or relative path in the environment counts as nothing.
    EXPECT_EQ(messageOf({"ZENDRY_BUTTERAUGLI=", ssimulacra2}), "The pinned butteraugli_main is unavailable.");
    EXPECT_EQ(messageOf({"ZENDRY_BUTTERAUGLI=stage/libexec/zendry/butteraugli_main", ssimulacra2}),
              "The pinned butteraugli_main is unavailable.");

    // Pinned builds beside the worker; one without execute permission is not accepted.
    fs::remove(folder_ / "butteraugli_main");
    fs::remove(folder_ / "ssimulacra2");
    besideWorker("butteraugli_main", tool("butteraugli_main"));
    besideWorker("ssimulacra2", tool("ssimulacra2"));
    EXPECT_EQ(messageOf({}), "ladder");
    fs::permissions(folder_ / "ssimulacra2", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(messageOf({}), "The pinned ssimulacra2 is unavailable.");
}

TEST_F(JudgeLookup, TheCheckedBytesAreTheOnesThatRun) {
    // The judge is located, then its file is replaced by a script that would print a perfect score.
    besideWorker("candidate_judge", tool("butteraugli_main"));
    ::setenv("ZENDRY_LAB_TEST_JUDGE", (folder_ / "candidate_judge").c_str(), 1);
    const auto judge = pinnedjudges::locate("no-such-judge", "ZENDRY_LAB_TEST_JUDGE",
                                            modernqualitysearch::judgeCodeSHA256);
    ::unsetenv("ZENDRY_LAB_TEST_JUDGE");
    ASSERT_TRUE(judge);
    fs::remove(folder_ / "candidate_judge");
    script("candidate_judge", "echo 0.0");

    // Two different crops: the real judge finds a distance above zero.
    const auto a = picture(32, 32);
    const fs::path left = root_ / "a.ppm", right = root_ / "b.ppm";
    for (const auto& [path, shift] : {std::pair{left, 0}, std::pair{right, 40}}) {
        std::string bytes = "P6\n32 32\n255\n";
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32 * 3; ++x) bytes += char(a.row(y)[x] + (x % 3 == 0 ? shift : 0));
        spit(path, bytes);
    }
    platform::SpawnOptions options;
    options.executable = judge->runnablePath();
    options.arguments = {"butteraugli_main", left.string(), right.string()};
    options.logFile = root_ / "judge.log";
    const auto spawned = platform::spawnProcess(options);
    ASSERT_EQ(spawned.error, 0);
    int status = 0;
    ::waitpid(spawned.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(root_ / "judge.log");
    const std::string out = slurp(root_ / "judge.log");
    EXPECT_GT(std::stod(out), 0.1) << out;
}

}  // namespace
}  // namespace zendry::labtest
