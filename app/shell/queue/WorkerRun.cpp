/*
 * Takes one work item through a worker process and hands back either its result or the exception
 * that ended it. The source is checked first, then the request is written in the process's prepare
 * step, the worker runs, and its result file is read. A result that claims to be ready is compared
 * with the source size measured at the start and with the artifact on disk. Errors travel as
 * exception_ptr values, which can be passed between threads and sorted later by isCancellation or
 * description.
 */
#include "app/shell/queue/WorkerRun.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/Cancellation.hpp"
#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "core/jobs/WorkerRequest.hpp"
#include "core/sentences/Refusals.hpp"

namespace zendry::workerrun {

namespace fs = std::filesystem;

namespace {

struct SourceFacts {
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false;
    int64_t bytes = 0;
};

SourceFacts readSource(const fs::path& source) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        // The file system's own sentence for what is wrong (missing, no permission).
        fileSize(source);
        // Reached when fileSize returns normally, for example because the file came back between
        // the two calls. The run still ends here, since no facts were read.
        throw ZendryError(refusals::unreadableSource());
    }
    // lstat describes a link itself and not its target, so isLink can be true, and bytes is then
    // the size of the link.
    return {S_ISREG(st.st_mode), S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), static_cast<int64_t>(st.st_size)};
}

void writeRequest(const Input& input, const ScratchRoot& root, const fs::path& request) {
    // This must come before the write: it deletes whatever the scratch folder held and makes it
    // anew.
    root.makeItemFolder(input.scratch);
    WorkerRequest::make(input.source.string(), input.scratch.string(), input.target, input.preserveEditingData)
        .write(request);
}

// The checks a ready result must pass before its copy is offered.
void checkReady(const WorkerResult& result, const Input& input, int64_t sourceBytes) {
    // The name is checked before it is joined to the scratch folder, because a '/' in it could
    // lead outside. The reported original size must equal the one measured before the run, or the
    // worker saw a source of another size. The copy must be smaller unless the target is JPEG:
    // from 1,000 bytes, a copy of 1,000 or 1,200 passes only for JPEG.
    const bool fine = result.artifact && isBareName(*result.artifact) && result.artifact->starts_with("result.") &&
                      result.resultBytes >= 1 && sourceBytes == result.originalBytes &&
                      (result.resultBytes < result.originalBytes || input.target == ImageFormat::jpeg);
    if (!fine) throw ZendryError(ErrorCode::invalidResult);
    const fs::path artifact = input.scratch / *result.artifact;
    struct stat st {};
    if (::lstat(artifact.c_str(), &st) != 0) {
        fileSize(artifact);
        throw ZendryError(ErrorCode::invalidResult);
    }
    if (!S_ISREG(st.st_mode)) throw ZendryError(ErrorCode::invalidResult);
    if (static_cast<int64_t>(st.st_size) != result.resultBytes) throw ZendryError(ErrorCode::invalidResult);
}

WorkerResult runOrThrow(const Input& input, const ScratchRoot& root) {
    const SourceFacts facts = readSource(input.source);
    if (auto refusal = refusals::unacceptableFile(facts.isRegular, facts.isDirectory, facts.isLink, std::nullopt,
                                                  facts.bytes, input.source.filename().string()))
        throw ZendryError(*refusal);

    const fs::path request = input.scratch / "request.json";
    const fs::path resultFile = input.scratch / "result.json";
    // The scratch folder is emptied in this step, before the worker starts, so a result.json left
    // by an earlier run of the item can't be taken for this run's answer.
    input.process->prepare([&] { writeRequest(input, root, request); });

    if (!isRunnable(input.executable))
        throw ZendryError(ErrorCode::workerLaunchFailed, "no worker program at " + input.executable.string());
    const int status =
        input.process->run(input.executable, request, resultFile, input.scratch / "worker.log", input.limits);
    if (status != 0) throw ZendryError(ErrorCode::workerStopped);

    // Measured before it is read: a result of 16,384 bytes or more is never read.
    WorkerResult result = WorkerResult::read(resultFile, errorcode::text(ErrorCode::workerStopped),
                                             errorcode::text(ErrorCode::invalidWorkerResponse));
    // Other outcomes are returned as read, without these checks.
    if (result.outcome == Outcome::ready) checkReady(result, input, facts.bytes);
    return result;
}

}  // namespace

bool isBareName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool isRunnable(const fs::path& program) {
    struct stat st {};
    // The file type is tested as well because folders usually carry execute permission too, and
    // access alone would accept them.
    return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

Value run(const Input& input, const ScratchRoot& root) {
    try {
        return runOrThrow(input, root);
    } catch (...) {
        // The stored exception keeps its own type, which isCancellation needs to tell a cancelled
        // run from a failed one.
        return std::current_exception();
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        // The type of a stored exception shows only when it is thrown again. The pointer must not
        // be null, as rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string description(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace zendry::workerrun
