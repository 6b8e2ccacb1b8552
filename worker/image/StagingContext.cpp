/*
 * Builds the staging context from a compressor and swaps finished files into place.
 */
#include "worker/image/StagingContext.hpp"

#include <cerrno>
#include <cstdio>

#include "worker/driver/Compressor.hpp"
#include "worker/driver/PlatformError.hpp"

namespace zendry {

void replaceItem(const std::filesystem::path& original, const std::filesystem::path& replacement) {
    // rename cannot cross file systems, so both paths must lie on the same one.
    if (::rename(replacement.c_str(), original.c_str()) != 0)
        throw PlatformError::file(errno, "replaced", original.filename().string());
}

StagingContext stagingContext(const Compressor& compressor) {
    StagingContext context;
    context.scratch = compressor.scratch();
    context.workingCopy = compressor.sourceCopyURL();
    // Captured by value: the context may outlive the caller's reference, which a reference capture
    // would leave dangling.
    context.runNamedTool = [compressor](const std::string& program, const std::vector<std::string>& arguments) {
        return toolStatus(compressor.runNamedTool(program, arguments));
    };
    context.sourceDimensions = [compressor] { compressor.sourceDimensions(); };
    return context;
}

}  // namespace zendry
