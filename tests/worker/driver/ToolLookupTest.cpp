/*
 * Checks where the worker looks for its outside programs and what it accepts as one. Candidates
 * are tried in a fixed order, beside the worker first, and have to be regular executable files. An
 * environment variable can name a program under stricter conditions, and a lookup that finds
 * nothing throws an error with the program's name.
 */
#include "ScratchFixture.hpp"

#include "base/ZendryError.hpp"
#include "worker/driver/ToolLookup.hpp"

#include <cstdlib>

namespace zendry {
namespace {

namespace fs = std::filesystem;

class ToolLookupTest : public testing::ScratchFixture {
protected:
    // Writes a stub that is looked up but not run. The mode is set separately because a newly
    // written file is not executable.
    fs::path program(const std::string& name, mode_t mode = 0755) {
        const fs::path p = dir_ / name;
        spit(p, "#!/bin/sh\n");
        ::chmod(p.c_str(), mode);
        return p;
    }
};

TEST_F(ToolLookupTest, PlacesAreBesideTheWorkerThenTheToolsPrefixThenTheSystem) {
    const auto places = toollookup::places("djpeg", "/somewhere/libexec/zendry");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], fs::path("/somewhere/libexec/zendry/djpeg"));
    EXPECT_EQ(places[1], fs::path(ZENDRY_TOOLS_PREFIX) / "bin" / "djpeg");
    EXPECT_EQ(places[2], fs::path("/usr/bin/djpeg"));
}

// A folder usually has execute bits as well, so a test of permissions alone would accept it.
TEST_F(ToolLookupTest, OnlyRegularExecutableFilesCount) {
    EXPECT_TRUE(toollookup::isProgram(program("tool")));
    EXPECT_FALSE(toollookup::isProgram(program("plain", 0644)));
    fs::create_directory(dir_ / "folder");
    EXPECT_FALSE(toollookup::isProgram(dir_ / "folder"));
    EXPECT_FALSE(toollookup::isProgram(dir_ / "missing"));
}

TEST_F(ToolLookupTest, TheProgramBesideTheWorkerWinsOverTheEnvironment) {
    const fs::path beside = dir_ / "beside";
    fs::create_directory(beside);
    const fs::path elsewhere = program("cjpegli-elsewhere");
    ::setenv("ZENDRY_TEST_CJPEGLI", elsewhere.c_str(), 1);
    // Nothing lies in the beside folder yet, so the variable decides. Once a program is placed
    // there, the same call returns that one although the variable is still set.
    EXPECT_EQ(toollookup::besideOrEnvironment("cjpegli", "ZENDRY_TEST_CJPEGLI", beside), elsewhere);
    spit(beside / "cjpegli", "#!/bin/sh\n");
    ::chmod((beside / "cjpegli").c_str(), 0755);
    EXPECT_EQ(toollookup::besideOrEnvironment("cjpegli", "ZENDRY_TEST_CJPEGLI", beside), beside / "cjpegli");
    ::unsetenv("ZENDRY_TEST_CJPEGLI");
}

TEST_F(ToolLookupTest, AnEnvironmentProgramCountsOnlyAsAnAbsolutePathToAnExecutable) {
    program("tool");
    program("plain", 0644);
    fs::create_directory(dir_ / "folder");
    const fs::path cwd = fs::current_path();
    // From inside this folder "tool" and "./tool" both lead to a real executable, so their refusal
    // is due to the relative form and not to a missing file.
    fs::current_path(dir_);
    struct Case {
        std::optional<std::string> value;
        bool counts;
    };
    const std::vector<Case> cases{
        {(dir_ / "tool").string(), true}, {"tool", false},         {"./tool", false},
        {(dir_ / "plain").string(), false}, {(dir_ / "folder").string(), false},
        {(dir_ / "missing").string(), false}, {"", false},           {std::nullopt, false},
    };
    for (const auto& k : cases) {
        // An empty value and an unset variable are different states, and both must count as no
        // program.
        if (k.value) ::setenv("ZENDRY_TEST_TOOL", k.value->c_str(), 1);
        else ::unsetenv("ZENDRY_TEST_TOOL");
        EXPECT_EQ(toollookup::programFromEnvironment("ZENDRY_TEST_TOOL").has_value(), k.counts) << k.value.value_or("(unset)");
    }
    // The old working directory comes back before TearDown deletes the folder the process is
    // standing in.
    fs::current_path(cwd);
    ::unsetenv("ZENDRY_TEST_TOOL");
}

TEST_F(ToolLookupTest, AMissingProgramIsNamedInTheFailure) {
    // An empty name joined to a folder gives the folder itself, and "../sh" steps out of it; both
    // must end in the same error as an unknown name.
    for (const std::string name : {"zendry-no-such-codec", "../sh", ""}) {
        try {
            locateTool(name);
            ADD_FAILURE() << name;
        } catch (const ZendryError& e) {
            EXPECT_EQ(std::string(e.what()), "Required codec " + name + " is unavailable.");
        }
    }
    // The test program has no tools beside it, so the tools prefix serves.
    EXPECT_EQ(locateTool("djpeg"), fs::path(ZENDRY_TOOLS_PREFIX) / "bin" / "djpeg");
}

}  // namespace
}  // namespace zendry
