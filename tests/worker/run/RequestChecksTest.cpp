/*
 * Starts the worker with good and bad command lines and request files, then checks the exit
 * status, the error output and whether a result file appears. Most tests take a valid request from
 * the fixture, change one thing, write it out and run it. A refusal means status 1, one line of
 * error output and no result; an accepted request means status 0 and a result, even though the
 * source is not a real picture. Tests that reuse the result path remove the old file first, since
 * a leftover would make the existence checks meaningless.
 */
#include "WorkerRunFixture.hpp"

#include "core/jobs/WorkerFile.hpp"

namespace zendry {
namespace {

namespace fs = std::filesystem;

class RequestChecksTest : public testing::WorkerRunFixture {
protected:
    // Plain text under a .png name is enough, because these tests are about the checks on the
    // request. The lab modes report such a file as skipped, with status 0.
    fs::path source() const {
        spit(originals_ / "photo.png", "not really a picture");
        return originals_ / "photo.png";
    }
    // Pads the request with spaces to an exact size.
    static std::string padded(const nlohmann::ordered_json& json, size_t size) {
        std::string text = json.dump();
        // The spaces go just before the closing brace, where JSON allows them, so only the length
        // changes. A 200-byte request padded to 16,383 gets 16,183 spaces. The size must not be
        // below the text's own length, or the unsigned subtraction wraps round.
        text.insert(text.size() - 1, size - text.size(), ' ');
        return text;
    }
};

TEST_F(RequestChecksTest, CommandLinesThatMatchNoFormFail) {
    // Several forms are near misses: lab-ladder with one argument too many, lab-judge without its
    // two files, and an unknown mode with the four arguments that lab-ladder takes.
    const std::vector<std::vector<std::string>> forms{
        {},
        {"only-one"},
        {"a", "b", "c"},
        {"lab-ladder", "request", "result", "50", "extra"},
        {"lab-judge", "request", "result"},
        {"lab-unknown", "request", "result", "x"},
        {"a", "b", "c", "d", "e"},
    };
    for (const auto& form : forms) {
        const Exit exit = run(form);
        EXPECT_EQ(exit.status, 1) << form.size();
        EXPECT_EQ(exit.errorOutput, "Expected request and result paths\n") << form.size();
    }
}

TEST_F(RequestChecksTest, ARequestThatCannotBeTrustedEndsWithOneLineAndNoResult) {
    const fs::path input = source();
    // Each call starts from a fresh valid request and replaces one key, so the error line can be
    // put down to that key alone.
    const auto with = [&](const char* key, nlohmann::ordered_json value) {
        auto json = request(input);
        json[key] = std::move(value);
        return json.dump();
    };
    // A live process that is not the worker's parent.
    const pid_t stranger = ::getppid();
    struct Case {
        std::string name;
        std::string text;
        std::string errorOutput;
    };
    // The size limit is exclusive: 16,384 bytes are refused here, while
    // TheLargestRequestAndOneWithoutParentAreAccepted passes with 16,383. Process 1 adopts orphans
    // on Unix, so a parent of 1 counts as gone, as do 0 and negative numbers. A parent given as
    // text fails in decoding, not in the parent check.
    const std::vector<Case> cases{
        {"16,384 bytes", padded(request(input), 16'384), "Invalid request\n"},
        {"far too large", padded(request(input), 100'000), "Invalid request\n"},
        {"version 2", with("version", 2), "Unsupported protocol\n"},
        {"version 0", with("version", 0), "Unsupported protocol\n"},
        {"parent 1", with("parentPID", 1), "The parent app has exited\n"},
        {"parent 0", with("parentPID", 0), "The parent app has exited\n"},
        {"parent -5", with("parentPID", -5), "The parent app has exited\n"},
        {"not the parent", with("parentPID", static_cast<int>(stranger)), "The parent app has exited\n"},
        {"not JSON", "{\"version\":1,", std::string(workerfile::decodeFailure) + "\n"},
        {"no input", [&] { auto j = request(input); j.erase("input"); return j.dump(); }(),
         std::string(workerfile::missingValue) + "\n"},
        {"parent as text", with("parentPID", "12"), std::string(workerfile::decodeFailure) + "\n"},
        {"unknown target", with("target", "gif"), std::string(workerfile::decodeFailure) + "\n"},
    };
    for (const auto& k : cases) {
        fs::remove(resultPath());
        const Exit exit = run({writeRequest(k.text).string(), resultPath().string()});
        EXPECT_EQ(exit.status, 1) << k.name;
        EXPECT_EQ(exit.errorOutput, k.errorOutput) << k.name;
        EXPECT_FALSE(fs::exists(resultPath())) << k.name;
    }
}

TEST_F(RequestChecksTest, MissingAndUnreadableRequestFilesEndWithTheSystemsSentence) {
    const Exit missing = run({(scratch_ / "absent.json").string(), resultPath().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errorOutput, "The file “absent.json” couldn’t be opened because there is no such file.\n");
    // A folder exists but cannot be read as a file. Its sentence is left open, and only its shape
    // is checked: not empty, and a single line.
    fs::create_directory(scratch_ / "folder.json");
    const Exit folder = run({(scratch_ / "folder.json").string(), resultPath().string()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_FALSE(folder.errorOutput.empty());
    EXPECT_EQ(std::count(folder.errorOutput.begin(), folder.errorOutput.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(resultPath()));
}

TEST_F(RequestChecksTest, TheLargestRequestAndOneWithoutParentAreAccepted) {
    const fs::path input = source();
    const Exit largest = run({writeRequest(padded(request(input), 16'383)).string(), resultPath().string()});
    EXPECT_EQ(largest.status, 0) << largest.errorOutput;
    EXPECT_EQ(largest.errorOutput, "");
    EXPECT_TRUE(fs::exists(resultPath()));

    // Without this the last check would pass on the file left by the first run.
    fs::remove(resultPath());
    auto json = request(input);
    // The parent check applies only to a request that names a parent; leaving the key out is
    // accepted.
    json.erase("parentPID");
    const Exit orphanless = runRequest(json);
    EXPECT_EQ(orphanless.status, 0) << orphanless.errorOutput;
    EXPECT_TRUE(fs::exists(resultPath()));
}

TEST_F(RequestChecksTest, ResultsAreWrittenOnlyInsideAPrivateScratchFolder) {
    const fs::path input = source();
    // This folder is made private as well, so a result refused here is refused for lying outside
    // scratch and not for its permissions.
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    // The link leads to the valid scratch folder, so the link itself is the only thing wrong in
    // its case.
    fs::create_directory_symlink(scratch_, root_ / "scratch-link");

    struct Case {
        std::string name;
        // The mode changes act on the shared scratch folder, so undo has to restore 0700 before
        // the next case, which would otherwise fail for the wrong reason.
        std::function<void()> arrange;
        fs::path scratch;
        fs::path result;
        std::function<void()> undo;
    };
    const std::vector<Case> cases{
        {"open to others", [&] { ::chmod(scratch_.c_str(), 0755); }, scratch_, resultPath(),
         [&] { ::chmod(scratch_.c_str(), 0700); }},
        {"group readable", [&] { ::chmod(scratch_.c_str(), 0750); }, scratch_, resultPath(),
         [&] { ::chmod(scratch_.c_str(), 0700); }},
        {"scratch is a link", [] {}, root_ / "scratch-link", resultPath(), [] {}},
        {"scratch is a file", [] {}, input, resultPath(), [] {}},
        {"result outside", [] {}, scratch_, elsewhere / "result.json", [] {}},
        {"result beside", [] {}, scratch_, root_ / "result.json", [] {}},
    };
    for (const auto& k : cases) {
        k.arrange();
        auto json = request(input);
        json["scratch"] = k.scratch.string();
        const Exit exit = run({writeRequest(json.dump()).string(), k.result.string()});
        EXPECT_EQ(exit.status, 1) << k.name;
        EXPECT_EQ(exit.errorOutput, "Invalid scratch folder\n") << k.name;
        EXPECT_FALSE(fs::exists(k.result)) << k.name;
        // The refusal comes before the source is copied, so a rejected folder receives no working
        // copy.
        EXPECT_FALSE(fs::exists(scratch_ / "source-copy.png")) << k.name;
        k.undo();
    }
}

TEST_F(RequestChecksTest, RelativePathsResolveAgainstTheCurrentFolder) {
    const fs::path input = source();
    writeRequest(request(input).dump());
    const fs::path cwd = fs::current_path();
    // The current folder belongs to the whole test process and is inherited by the worker. It is
    // put back straight after the run, before any expectation.
    fs::current_path(scratch_);
    const Exit exit = run({"request.json", "result.json"});
    fs::current_path(cwd);
    EXPECT_EQ(exit.status, 0) << exit.errorOutput;
    EXPECT_TRUE(fs::exists(resultPath()));
}

TEST_F(RequestChecksTest, TwoArgumentsAreAlwaysARequestEvenWhenTheFirstIsAModeName) {
    // With two arguments the mode name is taken as the request's path, so the error is about a
    // missing file and not about the form of the command line.
    const Exit exit = run({"lab-judge", resultPath().string()});
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.errorOutput, "The file “lab-judge” couldn’t be opened because there is no such file.\n");
}

TEST_F(RequestChecksTest, LabModesPassTheSameChecksAndEndWithOneResult) {
    const fs::path input = source();
    // The local string hides the fixture's request() from here on, which is why the calls go
    // through this->.
    const std::string request = writeRequest(this->request(input).dump()).string();
    const std::string result = resultPath().string();
    // The list "50,,x,70" has an empty and a non-numeric entry, and /nowhere/cjpegli names no real
    // program. Neither makes the run fail: the unreadable picture still ends as skipped.
    const std::vector<std::vector<std::string>> forms{
        {"lab-ladder", request, result, "50,,x,70"},
        {"lab-judge", request, result, input.string(), input.string()},
        {"jpegli-prototype", "/nowhere/cjpegli", request, result},
    };
    for (const auto& form : forms) {
        fs::remove(resultPath());
        const Exit exit = run(form);
        EXPECT_EQ(exit.status, 0) << form[0] << ": " << exit.errorOutput;
        // Fatal, unlike the other checks, because result() on the next line needs the file.
        ASSERT_TRUE(fs::exists(resultPath())) << form[0];
        EXPECT_EQ(this->result().outcome, Outcome::skipped) << form[0];
        EXPECT_FALSE(fs::exists(result + ".ladder.json")) << form[0];
    }
    // The checks come first.
    auto json = this->request(input);
    // A lab mode refuses a wrong version with the same line as a plain request.
    json["version"] = 3;
    const Exit refused = run({"lab-ladder", writeRequest(json.dump()).string(), result, "50"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errorOutput, "Unsupported protocol\n");
}

}  // namespace
}  // namespace zendry
