/*
 * Hashes the code of two staged judge programs and compares it with the digests the quality
 * searches pin, so a changed build shows up as a failure that prints the new digest.
 */
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "QualityFixtures.hpp"
#include "core/imaging/BalancedNext.hpp"
#include "core/imaging/CodeDigest.hpp"
#include "core/imaging/ModernQualitySearch.hpp"

namespace zendry {
namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fails when the tool setup installs other judge builds: pin the new ones (their digests are printed).
TEST(JudgePin, TheInstalledJudgesAreThePinnedBuilds) {
    struct Case {
        const char* program;
        std::string_view pinned;
    } cases[] = {
        {"butteraugli_main", modernqualitysearch::judgeCodeSHA256},
        {"ssimulacra2", balancednext::ssimulacra2CodeSHA256},
    };
    for (const auto& c : cases) {
        // canonical() follows symlinks to the real program and throws when nothing is there, so a
        // missing tool ends the test instead of hashing empty input.
        const auto program = std::filesystem::canonical(qualitytest::stagedTool(c.program));
        const auto digest = executableCodeDigest(readFile(program));
        // Stops here on an empty result, since the next line dereferences it.
        ASSERT_TRUE(digest) << program;
        EXPECT_EQ(*digest, c.pinned) << "installed " << c.program << " digest: " << *digest;
    }
}

}  // namespace
}  // namespace zendry
