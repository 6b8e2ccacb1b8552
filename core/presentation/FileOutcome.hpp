#pragma once

namespace zendry {

// A job's outcome as the mascot sees it.
enum class FileOutcome {
    pending,       // waits or is being compressed
    lighter,       // a lighter copy came out or was saved
    alreadySmall,  // the file needed no lighter copy
    problem,       // skipped or failed
    canceled,      // cancelled by the user
};

}  // namespace zendry
