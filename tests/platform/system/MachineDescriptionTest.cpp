/*
 * Checks the lookups by pointing them at a temporary root that starts empty and gains files step
 * by step, so the order of writes shows which source wins. With nothing to read, the expected text
 * comes from uname on the running machine.
 */
#include "platform/system/MachineDescription.hpp"

#include "tests/helpers/TempFolder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace zendry {

namespace md = platform::machinedescription;

namespace {
using TempRoot = testsupport::TempFolder;
}  // namespace

TEST(MachineDescription, OsReleaseValues) {
    const std::string text =
        "NAME=\"Debian GNU/Linux\"\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "ID=debian\n"
        "VARIANT='Work \"Station\"'\n"
        "QUOTED=\"say \\\"hi\\\" \\\\ $\"\n"
        "PRETTY_NAMES=wrong\n";
    // The similar key PRETTY_NAMES stands last with another value, so a prefix match that let
    // later lines win would return "wrong".
    EXPECT_EQ(md::osReleaseValue(text, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(md::osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(md::osReleaseValue(text, "VARIANT"), "Work \"Station\"");
    // Backslash escapes are undone inside double quotes, while a plain $ stays.
    EXPECT_EQ(md::osReleaseValue(text, "QUOTED"), "say \"hi\" \\ $");
    EXPECT_EQ(md::osReleaseValue(text, "VERSION"), "");
}

TEST(MachineDescription, SystemNameFromOsReleaseElseTheKernel) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    TempRoot root;
    EXPECT_EQ(md::systemName(root.path), std::string(names.sysname) + " " + names.release);
    root.write("usr/lib/os-release", "PRETTY_NAME=\"Fallback OS 1\"\n");
    EXPECT_EQ(md::systemName(root.path), "Fallback OS 1");
    // The usr/lib file is still there, so this shows that etc comes first.
    root.write("etc/os-release", "NAME=Thing\nPRETTY_NAME=\"Thing OS 2 (kite)\"\n");
    EXPECT_EQ(md::systemName(root.path), "Thing OS 2 (kite)");
    EXPECT_FALSE(md::systemName().empty());
}

TEST(MachineDescription, ModelFromFirmwareElseTheArchitecture) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    TempRoot root;
    EXPECT_EQ(md::hardwareModel(root.path), names.machine);
    // A product name of blanks counts as none.
    root.write("sys/class/dmi/id/product_name", "  \n");
    EXPECT_EQ(md::hardwareModel(root.path), names.machine);
    root.write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 9\n");
    EXPECT_EQ(md::hardwareModel(root.path), "ThinkPad X1 Carbon Gen 9");
}

}  // namespace zendry
