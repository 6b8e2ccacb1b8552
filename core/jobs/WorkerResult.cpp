/*
 * Puts the result of a worker run into JSON text and takes it back out, with the enums written as
 * words. On the way out encoded builds the text and write hands it to the atomic file writer. On
 * the way in read fetches the text under the size limit, decoded checks each field, and only then
 * is the version compared.
 */
#include "core/jobs/WorkerResult.hpp"

#include "core/jobs/StrictJson.hpp"
#include "core/jobs/WorkerFile.hpp"
#include "base/ZendryError.hpp"

namespace zendry {

namespace pngroute {

std::string rawValue(PNGRoute route) {
    switch (route) {
    case PNGRoute::palette: return "palette";
    case PNGRoute::posterized: return "posterized";
    case PNGRoute::lossless: return "lossless";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<PNGRoute> fromRawValue(const std::string& raw) {
    // Searching through rawValue keeps both directions in step. A new route needs its word in the
    // switch above and its place in allCases, or it would be written but refused on reading.
    for (PNGRoute route : allCases)
        if (raw == rawValue(route)) return route;
    return std::nullopt;
}

}  // namespace pngroute

namespace outcome {

std::string rawValue(Outcome outcome) {
    switch (outcome) {
    case Outcome::ready: return "ready";
    case Outcome::unchanged: return "unchanged";
    case Outcome::skipped: return "skipped";
    case Outcome::failed: return "failed";
    }
    return {};
}

std::optional<Outcome> fromRawValue(const std::string& raw) {
    for (Outcome outcome : allCases)
        if (raw == rawValue(outcome)) return outcome;
    return std::nullopt;
}

}  // namespace outcome

WorkerResult WorkerResult::make(Outcome outcome, std::string message, int64_t originalBytes, int64_t resultBytes,
                                std::optional<std::string> artifact, std::optional<PNGRoute> pngRoute,
                                std::optional<bool> sharingCopy) {
    WorkerResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    result.originalBytes = originalBytes;
    result.resultBytes = resultBytes;
    result.artifact = std::move(artifact);
    result.pngRoute = pngRoute;
    result.sharingCopy = sharingCopy;
    return result;
}

std::string WorkerResult::encoded() const {
    // The ordered type keeps the keys in the order they are set here.
    nlohmann::ordered_json json;
    json["version"] = version;
    json["outcome"] = outcome::rawValue(outcome);
    json["message"] = message;
    json["originalBytes"] = originalBytes;
    json["resultBytes"] = resultBytes;
    if (artifact) json["artifact"] = *artifact;
    if (pngRoute) json["pngRoute"] = pngroute::rawValue(*pngRoute);
    if (sharingCopy) json["sharingCopy"] = *sharingCopy;
    return strictjson::dump(json);
}

WorkerResult WorkerResult::decoded(std::string_view text) {
    const nlohmann::json json = strictjson::parse(text);
    strictjson::requireObject(json);
    WorkerResult result;
    result.version = strictjson::requiredInt64(json, "version");
    const auto parsed = outcome::fromRawValue(strictjson::requiredString(json, "outcome"));
    // An unknown word fails the whole decoding, and the dereference below relies on fail() not
    // returning.
    if (!parsed) strictjson::fail();
    result.outcome = *parsed;
    result.message = strictjson::requiredString(json, "message");
    result.originalBytes = strictjson::requiredInt64(json, "originalBytes");
    result.resultBytes = strictjson::requiredInt64(json, "resultBytes");
    result.artifact = strictjson::optionalString(json, "artifact");
    // An absent key leaves the route empty, while a word that names no route fails instead of
    // passing for absent.
    if (const auto raw = strictjson::optionalString(json, "pngRoute")) {
        result.pngRoute = pngroute::fromRawValue(*raw);
        if (!result.pngRoute) strictjson::fail();
    }
    result.sharingCopy = strictjson::optionalBool(json, "sharingCopy");
    return result;
}

// The text is complete before the writer is called, so an encoding failure leaves an earlier file
// at the path untouched.
void WorkerResult::write(const std::filesystem::path& path) const { workerfile::writeAtomically(path, encoded()); }

WorkerResult WorkerResult::read(const std::filesystem::path& path, std::string_view tooLarge,
                                std::string_view wrongVersion) {
    const auto text = workerfile::read(path);
    // No text means the file is too large: 16,383 bytes are still read, 16,384 are not.
    if (!text) throw ZendryError(std::string(tooLarge));
    WorkerResult result = decoded(*text);
    // Compared after full decoding, so a file of another version that also lacks a required key
    // reports the decoding failure, not wrongVersion.
    if (result.version != workerfile::protocolVersion) throw ZendryError(std::string(wrongVersion));
    return result;
}

}  // namespace zendry
