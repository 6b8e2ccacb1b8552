/*
 * Finds the two judge programs and accepts a file only when the digest of its code equals the
 * pinned one. Both named lookups go through the same search, which tries the worker's own folder
 * before the environment.
 */
#include "worker/lab/PinnedJudges.hpp"

#include "core/imaging/BalancedNext.hpp"
#include "core/imaging/CodeDigest.hpp"
#include "core/imaging/ModernQualitySearch.hpp"
#include "worker/driver/ToolLookup.hpp"

namespace zendry::pinnedjudges {

std::optional<platform::VerifiedExecutable> locate(const std::string& name, const char* variable,
                                                   std::string_view pinnedDigest) {
    std::vector<std::filesystem::path> candidates{toollookup::ownFolder() / name};
    if (auto fromEnvironment = toollookup::programFromEnvironment(variable)) candidates.push_back(*fromEnvironment);
    for (const auto& candidate : candidates) {
        auto executable = platform::VerifiedExecutable::load(candidate);
        if (!executable) continue;
        // The digest is taken from the bytes already loaded, not from the path again. A file that
        // does not load or match is passed over, so a wrong build beside the worker still lets the
        // variable's program be tried.
        const auto digest = executableCodeDigest(executable->bytes());
        if (digest && *digest == pinnedDigest) return executable;
    }
    return std::nullopt;
}

std::optional<platform::VerifiedExecutable> locateButteraugli() {
    return locate(butteraugliName, butteraugliVariable, modernqualitysearch::judgeCodeSHA256);
}

std::optional<platform::VerifiedExecutable> locateSSIMULACRA2() {
    return locate(ssimulacra2Name, ssimulacra2Variable, balancednext::ssimulacra2CodeSHA256);
}

}  // namespace zendry::pinnedjudges
