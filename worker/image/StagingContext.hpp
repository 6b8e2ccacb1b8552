#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zendry {

// What the staging operations need of the run that calls them: the work item's scratch folder,
// the private working copy, and the outside-program runner.
struct StagingContext {
    std::filesystem::path scratch;
    std::filesystem::path workingCopy;
    // Runs an outside program by name with these arguments: no standard-output file, no appending,
    // no deadline, no memory ceiling. Returns its exit status (1-255), 0, -1 when a signal ended it,
    // -2 when it was stopped at a limit; throws when the program cannot be found or started.
    std::function<int(const std::string& program, const std::vector<std::string>& arguments)> runNamedTool;
    // The refusal for a working copy whose width and height the image layer could not give; it never
    // returns normally (an empty one refuses with the unknown-dimensions sentence).
    std::function<void()> sourceDimensions;

    std::filesystem::path file(const std::string& name) const { return scratch / name; }
};

// Moves a file into another's place in one step (the replaced file is gone, the moved one keeps its
// data); throws the system's error (PlatformError) when that fails.
void replaceItem(const std::filesystem::path& original, const std::filesystem::path& replacement);

struct Compressor;
// The staging context of a run: its scratch folder, its working copy, its runner and its refusal for
// missing dimensions.
StagingContext stagingContext(const Compressor& compressor);

}  // namespace zendry
