/*
 * Takes one request from its source path to a WorkerResult. result() runs run() inside
 * withDiskRules(); run() checks the source, sends a video straight to its route and makes a
 * private copy of anything else first. The route's result then goes through publish(), which
 * checks the file and has decidePublication() choose between ready and unchanged. Failures travel
 * as exceptions, and the flags in runState are read only after the route has ended.
 */
#include "worker/driver/Compressor.hpp"

#include "base/ZendryError.hpp"
#include "core/files/DiskSpace.hpp"
#include "core/files/FileSize.hpp"
#include "core/files/PathName.hpp"
#include "core/imaging/ReadySaving.hpp"
#include "core/imaging/SearchBudget.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "core/sentences/ErrorFallback.hpp"
#include "core/sentences/Level.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/video/VideoShare.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/SourceIntake.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <sys/stat.h>

namespace zendry {

namespace {

bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The lexical test needs nothing on disk. equivalent() then finds one file behind two
    // different paths, and with an error code passed in, a failure counts as "not the same" and
    // does not throw.
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace

WorkerResult Compressor::run() {
    const std::filesystem::path source(request.input);
    const std::string name = lastPathComponent(request.input);

    // 1. The file facts decide whether the item is taken at all.
    const SourceFacts facts = sourceintake::facts(source);
    if (const auto refusal = refusals::unacceptableFile(facts.isRegularFile, facts.isDirectory, facts.isSymbolicLink,
                                                        false, facts.bytes, name))
        throw ZendryError(*refusal);

    // 2. A video is read in place by its own route.
    if (videoshare::isVideoName(name)) return publish(compressVideo(source, facts), facts.bytes, false);

    // 3–7. The private working copy, its size and its kind.
    const std::filesystem::path copy = sourceCopyURL();
    const auto intake = sourceintake::copyPrivately(source, facts, *scratchFolder, copy.filename().string());
    const int64_t originalBytes = intake.bytes;
    // A file its owner named a PDF that is neither a PDF nor an image is a PDF that cannot be opened.
    if (!intake.isPDF && !intake.isImage && isPDFName(name)) throw ZendryError(refusals::pdfLockedOrDamaged());

    // 8. Legacy rasters become upright PNGs before any route sees them.
    std::optional<LegacyRaster> legacy;
    if (!intake.isPDF) {
        legacy = stageUpright();
        if (legacy) runState->originalBytes = originalBytes;
    }

    // 9. The route.
    if (intake.isPDF) {
        if (request.target) throw ZendryError(ConversionPlan::pdfHasNoImageTarget());
        return publish(compressPDF(), originalBytes, legacy.has_value());
    }
    return publish(request.target ? convertImage(*request.target) : compressImage(), originalBytes, legacy.has_value());
}

WorkerResult Compressor::publish(const RouteResult& route, int64_t originalBytes, bool legacyRaster) {
    // 10.
    RouteOutcome made;
    // A route without a file skips these checks and leaves the artifact name empty, which
    // isPublished() takes as unchanged.
    if (route.artifact) {
        const std::filesystem::path& artifact = *route.artifact;
        // Only a plain file with one name is offered: never a link or a second name of some other file.
        struct stat st {};
        if (::lstat(artifact.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
            throw ZendryError(ErrorCode::outputValidationFailed);
        made.resultBytes = fileSize(artifact);
        if (made.resultBytes < 1) throw ZendryError(ErrorCode::emptyOutput);
        made.artifactName = artifact.filename().string();
        // The comparison is with the working copy, not with the user's file; the JPEG, legacy
        // raster and tidying rules below all depend on it.
        made.keptOriginal = isSameFile(artifact, sourceCopyURL());
    }
    made.message = route.message;
    made.pngRoute = route.pngRoute;
    made.sharingCopy = route.sharingCopy;
    made.rule = route.publishRule;

    // 11–13.
    WorkerResult result =
        decidePublication(originalBytes, made, legacyRaster, request.target, runState->searchStopped);
    // Tidying needs the name of the file to spare. It comes from `made`, because an unchanged
    // result carries no artifact name.
    if (made.artifactName.empty() || keepsScratch()) return result;
    // A published copy leaves nothing beside it; an unchanged one leaves what its route keeps for a look.
    if (result.outcome == Outcome::ready && !made.keptOriginal)
        scratchlayout::removeIntermediates(scratchFolder->descriptor(), made.artifactName);
    else if (result.outcome == Outcome::unchanged && made.rule.tidyWhenUnchanged)
        scratchlayout::removeIntermediates(scratchFolder->descriptor(), made.artifactName);
    return result;
}

WorkerResult Compressor::result() {
    // The run is passed as a function so that whatever it throws is caught inside withDiskRules(),
    // where the disk rules can still replace it.
    return withDiskRules([this] { return run(); }, *runState, scratch());
}

namespace {

bool isPublished(int64_t originalBytes, const RouteOutcome& made, bool legacyRaster,
                 std::optional<ImageFormat> target) {
    if (made.artifactName.empty()) return false;
    // A share replaces the image rules entirely: at 0.5, an original of 1,000 bytes allows a copy
    // of 500 but not one of 501.
    if (const auto share = made.rule.lighterThan)
        return made.resultBytes >= 1 &&
               static_cast<double>(made.resultBytes) <= *share * static_cast<double>(originalBytes);
    // A new JPEG that was asked for is published even when it is larger than the original; the
    // size test below does not apply to it.
    if (target == ImageFormat::jpeg && !made.keptOriginal) return true;
    // This must stand before the size test: the upright PNG may well be smaller than the legacy
    // original and would otherwise pass as a saving.
    if (legacyRaster && made.keptOriginal) return false;
    return readysaving::isWorthPublishing(originalBytes, made.resultBytes, true);
}

}  // namespace

WorkerResult decidePublication(int64_t originalBytes, const RouteOutcome& made, bool legacyRaster,
                               std::optional<ImageFormat> target, bool searchStopped) {
    if (isPublished(originalBytes, made, legacyRaster, target)) {
        std::string text;
        if (made.message) text = *made.message;
        else if (legacyRaster && !target) text = ConversionPlan::published(ImageFormat::png);
        else text = std::string(level::publishedMessage);
        // The sharing mark is either true or absent, never an explicit false.
        return WorkerResult::make(Outcome::ready, std::move(text), originalBytes, made.resultBytes, made.artifactName,
                                  made.pngRoute, made.sharingCopy ? std::optional<bool>(true) : std::nullopt);
    }
    std::string text;
    // The rule's sentence wins over the route's, and a stopped search is mentioned only when
    // neither gave one.
    if (made.rule.unchangedMessage) text = *made.rule.unchangedMessage;
    else if (made.message) text = *made.message;
    else if (searchStopped) text = std::string(SearchBudget::ranOutOfTime);
    else text = "No smaller copy at this quality.";
    // The original size is given twice so that the result shows no saving, whatever the rejected
    // copy weighed.
    return WorkerResult::make(Outcome::unchanged, std::move(text), originalBytes, originalBytes);
}

WorkerResult withDiskRules(const std::function<WorkerResult()>& run, const RunState& state,
                           const std::filesystem::path& scratch) {
    std::exception_ptr failure;
    try {
        WorkerResult made = run();
        // A ready result stands even if the disk filled on the way. An unchanged one with the flag
        // set falls through with no failure held, and becomes the disk-full refusal.
        if (made.outcome != Outcome::unchanged || !state.diskFilled) return made;
    } catch (...) {
        failure = std::current_exception();
    }
    // The test for no failure comes first, so everything below it has an exception to rethrow.
    if (!failure || state.diskFilled || diskspace::isOutOfSpace(failure)) throw ZendryError(refusals::diskFull());
    std::string description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
    }
    // A failure that already reads as a sentence goes out as it is, even on a nearly full volume.
    // Free space is consulted only for the others, including those that were no std::exception and
    // left the description empty.
    if (errorfallback::isHuman(description)) std::rethrow_exception(failure);
    if (diskspace::isNearlyFull(scratch)) throw ZendryError(refusals::diskFull());
    std::rethrow_exception(failure);
}

}  // namespace zendry
