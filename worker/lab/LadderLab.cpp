// The ladder and judge modes of the quality lab: stage the source, encode a rung per quality or take
// given copies, and judge each crop by crop with the pinned judges.
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/imaging/BalancedNext.hpp"
#include "core/imaging/ImageFormat.hpp"
#include "core/imaging/ModernQualitySearch.hpp"
#include "core/sentences/Refusals.hpp"
#include "worker/driver/WorkerEntry.hpp"
#include "worker/encoders/EncoderContext.hpp"
#include "worker/image/ColourChecks.hpp"
#include "worker/image/OutputValidation.hpp"
#include "worker/image/SameFormatRoute.hpp"
#include "worker/image/StagingContext.hpp"
#include "worker/lab/CandidateJudging.hpp"
#include "worker/lab/LabFiles.hpp"
#include "worker/lab/LadderStage.hpp"
#include "worker/lab/PinnedJudges.hpp"

namespace zendry {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// The keys every rung and judged file share.
void addScores(Json& object, LadderCodec codec, const CandidateScores& scores) {
    // A score that was not obtained is written as null, so the keys are present in every row.
    object["butteraugli_max"] = orNull(scores.butteraugliMax);
    object["prediction_ssimulacra2"] = orNull(scores.cropSSIMULACRA2);
    // For a JPEG the main score is the full-frame one, which may be missing; for WebP and AVIF it
    // is the crop score, so there both SSIMULACRA2 keys hold the same value.
    object["ssimulacra2"] = orNull(codec == LadderCodec::jpeg ? scores.fullFrameSSIMULACRA2 : scores.cropSSIMULACRA2);
}

}  // namespace

// Runs in one pass: copy and decode the source, find both judges, stage the reference, then encode
// and judge a rung per quality and judge each given copy. All of them are measured against the
// same stage. Either list may be empty and then gives an empty array; a step that throws ends the
// run without a report.
nlohmann::json runLadderLab(const std::vector<int>& qualities, const std::vector<std::filesystem::path>& candidates,
                            Compressor& compressor) {
    const Clock::time_point start = Clock::now();

    // The private copy first, so that a second run in the same scratch folder fails here.
    const std::filesystem::path copy = compressor.sourceCopyURL();
    labfiles::copyPrivately(compressor.request.input, copy);

    // From here on the private copy is read, not the request's input, so a change to the input
    // during the run cannot mix two pictures.
    const platform::ImageSource source = openImageSource(copy);
    const ImageFormat format = sameformatroute::sourceFormat(source, copy, std::string(source.typeIdentifier()));
    // The ladder uses the source's own format; one that is not JPEG, WebP or AVIF ends here,
    // before its pixels are decoded.
    const std::optional<LadderCodec> codec = ladderCodec(imageformat::rawValue(format));
    if (!codec) throw ZendryError(ErrorCode::noLadder);

    const platform::ImageProperties properties = source.properties();
    const std::optional<platform::Bitmap> image = source.createImage();
    if (!image) throw ZendryError(refusals::unsupportedColourMode());
    checkColourMode(*image);
    const std::optional<std::string> conversion =
        colourSpaceName(format, *image, properties.profileName.value_or(std::string()));
    const bool gray = colourModel(*image) == platform::ColourModel::grey;
    // Set only for a grey JPEG that needs no colour conversion, and before the staging and judging
    // calls that receive this compressor.
    if (format == ImageFormat::jpeg && gray && !conversion) compressor.runState->jpegReferenceGraySpace = image->colour;
    const int orientation = platform::uprightOrientation(properties.orientation);

    const std::optional<PreparedSource> prepared =
        decodeWithTool(stagingContext(compressor), format, *image, orientation, conversion);
    // The reference points into `prepared` or `image`. Both must live until the last judgement,
    // because a JPEG stage keeps the address of this bitmap.
    const platform::Bitmap& reference = prepared ? preparedImage(*prepared) : *image;

    // Both judges are found before the stage is written and before any rung is encoded, so a
    // missing one fails the run early. The loaded programs are then reused for every judgement.
    const auto butteraugli = pinnedjudges::locateButteraugli();
    if (!butteraugli) throw ZendryError(ErrorCode::butteraugliUnavailable);
    const auto ssimulacra2 = pinnedjudges::locateSSIMULACRA2();
    if (!ssimulacra2) throw ZendryError(ErrorCode::ssimulacra2Unavailable);

    const LadderStage stage = stageLadder(compressor, *codec, reference, prepared, gray);
    // The reference crops are written once, and each rung and candidate is judged against them.
    candidatejudging::writeJudgeCrops(compressor, stage.pixels, stage.width, stage.height, stage.crops,
                                      "judge-reference");
    // Covers everything since the start: the copy, the decoding, the search for the judges and the
    // reference crops.
    const double stageSeconds = secondsSince(start);
    const std::string extension = imageformat::fileExtension(format);

    Json rungs = Json::array();
    // The quality is part of the file name, so quality 80 gives a name that starts with
    // "rung-80.", and the rungs stay side by side in the scratch folder.
    for (const int quality : qualities) {
        const std::filesystem::path rung = compressor.scratch() / ("rung-" + std::to_string(quality) + "." + extension);
        const Clock::time_point encodeStart = Clock::now();
        candidatejudging::encodeRung(compressor, stage, quality, rung);
        const double encodeSeconds = secondsSince(encodeStart);
        const Clock::time_point measureStart = Clock::now();
        const CandidateScores scores =
            candidatejudging::judgeCandidates(compressor, stage, rung, *butteraugli, *ssimulacra2);
        Json object{{"setting", quality},
                    {"file", rung.filename().string()},
                    {"encode_seconds", encodeSeconds},
                    {"bytes", fileSize(rung)},
                    {"sha256", labfiles::fileSHA256Hex(rung)}};
        addScores(object, *codec, scores);
        object["measure_seconds"] = secondsSince(measureStart);
        rungs.push_back(std::move(object));
    }

    Json judged = Json::array();
    for (const auto& given : candidates) {
        const std::filesystem::path privateCopy = compressor.scratch() / ("candidate." + extension);
        // Candidates share one scratch name, and copyPrivately refuses an existing destination, so
        // a leftover has to go before the next copy.
        removeQuietly(privateCopy);
        labfiles::copyPrivately(given, privateCopy);
        const RemoveOnExit cleanup{{privateCopy}};
        const Clock::time_point measureStart = Clock::now();
        const CandidateScores scores =
            candidatejudging::judgeCandidates(compressor, stage, privateCopy, *butteraugli, *ssimulacra2);
        // Given files are named by full path, unlike rungs: "a/../b.jpg" given in /work is
        // reported as "/work/b.jpg". Size and digest are taken from the private copy, the same
        // bytes that were judged.
        Json object{{"file", std::filesystem::absolute(given).lexically_normal().string()},
                    {"bytes", fileSize(privateCopy)},
                    {"sha256", labfiles::fileSHA256Hex(privateCopy)}};
        addScores(object, *codec, scores);
        object["measure_seconds"] = secondsSince(measureStart);
        judged.push_back(std::move(object));
    }

    // The grey plane and the profile are staged for JPEG only, so "grayscale" and "icc_embedded"
    // are false for WebP and AVIF whatever the source holds. The judges' pinned digests tell which
    // builds gave the scores.
    return Json{{"schema", 1},
                {"codec", std::string(text(*codec))},
                {"width", stage.width},
                {"height", stage.height},
                {"grayscale", stage.gray.has_value()},
                {"icc_embedded", stage.profile.has_value()},
                {"crops", stage.crops.size()},
                {"stage_seconds", stageSeconds},
                {"rungs", std::move(rungs)},
                {"judged", std::move(judged)},
                {"judges",
                 {{"butteraugli_code_sha256", std::string(modernqualitysearch::judgeCodeSHA256)},
                  {"ssimulacra2_code_sha256", std::string(balancednext::ssimulacra2CodeSHA256)}}}};
}

}  // namespace zendry
