#include "worker/driver/Compressor.hpp"

#include "core/imaging/SearchBudget.hpp"
#include "core/jobs/ConversionPlan.hpp"
#include "worker/driver/PendingServices.hpp"
#include "core/jobs/ErrorFallback.hpp"
#include "core/jobs/FileSize.hpp"
#include "core/jobs/Level.hpp"
#include "core/jobs/PathName.hpp"
#include "core/jobs/Refusals.hpp"
#include "core/jobs/ScratchLayout.hpp"
#include "core/jobs/ZendryError.hpp"
#include "core/video/VideoShare.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/SourceIntake.hpp"

#include <exception>

namespace zendry {

namespace {

bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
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
    if (videoshare::isVideoName(name)) return compressVideo(source, facts);

    // 3–7. The private working copy, its size and its kind.
    const std::filesystem::path copy = sourceCopyURL();
    const auto intake = sourceintake::copyPrivately(source, facts, *scratchFolder, copy.filename().string());
    const int64_t originalBytes = intake.bytes;

    // 8. Legacy rasters become upright PNGs before any route sees them.
    std::optional<LegacyRaster> legacy;
    if (!intake.isPDF) {
        legacy = stageUpright();
        if (legacy) runState->originalBytes = originalBytes;
    }

    // 9. The route.
    std::filesystem::path artifact;
    std::optional<std::string> message;
    std::optional<PNGRoute> pngRoute;
    bool sharingCopy = false;
    if (intake.isPDF) {
        if (request.target) throw ZendryError(ConversionPlan::pdfHasNoImageTarget());
        auto made = compressPDF();
        artifact = std::move(made.artifact);
        message = std::move(made.message);
        sharingCopy = made.sharingCopy;
    } else if (!request.target) {
        auto made = compressImage();
        artifact = std::move(made.artifact);
        message = std::move(made.message);
        pngRoute = made.pngRoute;
    } else {
        auto made = convertImage(*request.target);
        artifact = std::move(made.artifact);
        message = std::move(made.message);
    }

    // 10.
    const int64_t resultBytes = fileSize(artifact);
    if (resultBytes < 1) throw ZendryError("Encoder produced an empty file.");

    // 11. The publish decision.
    const bool keptOriginal = isSameFile(artifact, copy);
    bool publish;
    if (request.target == ImageFormat::jpeg && !keptOriginal) publish = true;
    else if (legacy && keptOriginal) publish = false;
    else publish = pendingservices::isWorthPublishing(originalBytes, resultBytes, true);

    if (publish) {
        const std::string artifactName = artifact.filename().string();
        if (!keptOriginal && !environmentlimit::isPresent("ZENDRY_KEEP_SCRATCH"))
            scratchlayout::removeIntermediates(scratchFolder->descriptor(), artifactName);
        std::string text;
        if (message) text = *message;
        else if (legacy && !request.target) text = ConversionPlan::published(ImageFormat::png);
        else text = std::string(level::publishedMessage);
        return WorkerResult::make(Outcome::ready, std::move(text), originalBytes, resultBytes, artifactName, pngRoute,
                                  sharingCopy ? std::optional<bool>(true) : std::nullopt);
    }

    std::string text;
    if (message) text = *message;
    else if (runState->searchStopped) text = std::string(SearchBudget::ranOutOfTime);
    else text = "No smaller copy at this quality.";
    return WorkerResult::make(Outcome::unchanged, std::move(text), originalBytes, originalBytes);
}

WorkerResult Compressor::result() {
    std::exception_ptr failure;
    try {
        WorkerResult made = run();
        if (made.outcome == Outcome::unchanged && runState->diskFilled) throw ZendryError(refusals::diskFull());
        return made;
    } catch (const ZendryError& error) {
        if (error.what() == refusals::diskFull()) throw;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (runState->diskFilled || pendingservices::isOutOfSpace(failure)) throw ZendryError(refusals::diskFull());
    std::string description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
    }
    if (errorfallback::isHuman(description)) std::rethrow_exception(failure);
    if (pendingservices::isNearlyFull(scratch())) throw ZendryError(refusals::diskFull());
    std::rethrow_exception(failure);
}

}  // namespace zendry
