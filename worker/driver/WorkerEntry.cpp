#include "worker/driver/WorkerEntry.hpp"

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "core/process/WorkLimits.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/text/UnicodeText.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/Process.hpp"
#include "worker/driver/HeifDecodeChild.hpp"

#include <charconv>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zendry::workerentry {

namespace {

// Steps 1 to 6 of every mode: limits, the request, its parent, the watch, the scratch folder.
WorkerRequest acceptRequest(const std::filesystem::path& requestPath, const std::filesystem::path& resultPath) {
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw ZendryError(ErrorCode::fileSizeLimitFailed);

    WorkerRequest request = WorkerRequest::read(requestPath, errorcode::text(ErrorCode::invalidRequest),
                                                   errorcode::text(ErrorCode::unsupportedProtocol));

    const pid_t current = ::getppid();
    const pid_t trusted = request.parentPID ? static_cast<pid_t>(*request.parentPID) : current;
    if (trusted < smallestParent || current != trusted) throw ZendryError(ErrorCode::parentExited);

    if (::getpgrp() == ::getpid()) {
        // No PR_SET_PDEATHSIG: it would end the worker alone and leave its tools running; the watch ends
        // the whole group.
        std::thread([trusted, scratch = std::filesystem::path(request.scratch)] { watchParent(trusted, scratch); })
            .detach();
    }

    // Nothing is written or deleted in a folder that is not our own private one, nor a result outside it.
    const ScratchFolder scratch(request.scratch);
    if (scratch.problem() || !scratch.holds(resultPath)) throw ZendryError(ScratchFolder::invalid);
    return request;
}

WorkerResult skippedResult(const std::exception_ptr& failure) {
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = errorcode::message(ErrorCode::codecExited);
    }
    return WorkerResult::make(Outcome::skipped, std::move(message), 0, 0);
}

void runChecked(const std::filesystem::path& requestPath, const std::filesystem::path& resultPath,
                const std::function<WorkerResult(const WorkerRequest&)>& body) {
    const WorkerRequest request = acceptRequest(requestPath, resultPath);
    // The result must always be writable: its room is taken before any work, so that a disk the work fills
    // still takes it. Without even that much room the work could not succeed and is not started.
    std::optional<workerfile::Reservation> room = workerfile::Reservation::make(resultPath);
    const bool noRoom = !room && diskspace::isOutOfSpace(errno);
    WorkerResult result;
    try {
        result = noRoom ? WorkerResult::make(Outcome::skipped, refusals::diskFull(), 0, 0) : body(request);
    } catch (...) {
        result = skippedResult(std::current_exception());
    }
    // A sentence may name the source, whose name need not be UTF-8: shown with replacement characters, it
    // still travels in the result.
    result.message = unicodetext::showable(result.message);
    if (!room) return result.write(resultPath);
    if (room->commit(result.encoded())) return;
    if (!diskspace::isOutOfSpace(errno)) return result.write(resultPath);
    // The held room went all the same: the work goes, and the result says the disk is full.
    scratchlayout::removeIntermediates(request.scratch, "");
    WorkerResult::make(Outcome::skipped, refusals::diskFull(), 0, 0).write(resultPath);
}

std::optional<int> integer(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<int> qualityList(const std::string& text) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece(text.data() + start, comma - start);
        if (!piece.empty())
            if (const auto value = integer(piece)) out.push_back(*value);
        start = comma + 1;
    }
    return out;
}

std::filesystem::path ladderReportPath(const std::filesystem::path& result) {
    return std::filesystem::path(result.string() + ".ladder.json");
}

void runRequest(const std::filesystem::path& request, const std::filesystem::path& result) {
    // The digest library reads its configuration on first use, about a millisecond: here beside the intake and
    // the source's decode rather than after an encoder, where a route checks its first copy.
    std::future<void> digestReady;
    try {
        digestReady = std::async(std::launch::async, [] { (void)platform::Sha256::of({}); });
    } catch (const std::system_error&) {
        // No thread to be had: the first check takes that millisecond.
    }
    runChecked(request, result, [](const WorkerRequest& accepted) {
        Compressor compressor(accepted);
        const heifdecodechild::DecodesInChild bounded(compressor);
        return compressor.result();
    });
}

void runLabRequest(const std::filesystem::path& request, const std::filesystem::path& result,
                   const std::function<WorkerResult(const WorkerRequest&)>& body) {
    runChecked(request, result, body);
}

void runPrototypeRequest(const std::filesystem::path& request, const std::filesystem::path& result,
                         const std::filesystem::path& cjpegli) {
    runChecked(request, result, [&](const WorkerRequest& accepted) {
        Compressor compressor(accepted);
        return jpegliPrototype(compressor, cjpegli);
    });
}

namespace {

void runLadder(const std::filesystem::path& request, const std::filesystem::path& result, std::vector<int> qualities,
               std::vector<std::filesystem::path> candidates, const std::string& message) {
    runLabRequest(request, result, [&](const WorkerRequest& accepted) {
        Compressor compressor(accepted);
        const nlohmann::json report = runLadderLab(qualities, candidates, compressor);
        // An object's keys come out sorted; no pretty printing.
        workerfile::writeAtomically(ladderReportPath(result), report.dump());
        return WorkerResult::make(Outcome::ready, message, 0, 0);
    });
}

}  // namespace

void runWorker(const std::vector<std::string>& arguments) {
    const size_t count = arguments.size();
    if (count == 4 && arguments[0] == "jpegli-prototype") {
        runPrototypeRequest(arguments[2], arguments[3], arguments[1]);
    } else if (count == 4 && arguments[0] == "lab-ladder") {
        runLadder(arguments[1], arguments[2], qualityList(arguments[3]), {}, "ladder");
    } else if (count >= 4 && arguments[0] == "lab-judge") {
        runLadder(arguments[1], arguments[2], {}, {arguments.begin() + 3, arguments.end()}, "judged");
    } else if (count == 4 && arguments[0] == heifdecodechild::mode) {
        heifdecodechild::runChild(arguments[1], arguments[2], arguments[3]);
    } else if (count == 2) {
        runRequest(arguments[0], arguments[1]);
    } else {
        throw ZendryError(ErrorCode::missingPaths);
    }
}

void watchParent(pid_t parent, const std::filesystem::path& scratch, uint64_t memoryCeiling) {
    const pid_t self = ::getpid();
    // Members once seen stay counted after their parent ends.
    platform::GroupMembers group(self);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (::getppid() != parent) break;
        if (group.residentBytes() > memoryCeiling) {
            const platform::FileDescriptor folder(
                ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // The marker says all by its name: closed as soon as it is made.
            if (folder.isOpen())
                (void)platform::FileDescriptor(::openat(folder.get(), WorkLimits::memoryStopMarker,
                                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            break;
        }
    }
    ::kill(-self, SIGKILL);
    ::_exit(1);
}

}  // namespace zendry::workerentry
