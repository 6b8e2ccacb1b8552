/*
 * Reads the numbers for video share copies from a JSON file, checks them and writes them back as
 * JSON. loadRules walks the candidate paths in order; a file's text goes through decode, which
 * checks only form, and then isValid, which checks ranges, and the first to pass both is returned
 * whole. Inside decode the helpers signal a bad value by throwing Unusable, and decode turns that
 * into an empty result. Code that calls decode directly has to call isValid itself.
 */
#include "core/video/VideoRules.hpp"

#include "core/files/RuleFile.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace zendry {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

using rulefile::member;
using rulefile::required;
using rulefile::Unusable;

int64_t integerValue(const Json& value) { return rulefile::integer(value); }
double numberValue(const Json& value) { return rulefile::number(value); }
const Json& objectValue(const Json& value) { return rulefile::object(value); }

int64_t requiredInteger(const Json& object, const char* key) { return integerValue(required(object, key)); }
double requiredNumber(const Json& object, const char* key) { return numberValue(required(object, key)); }

// member gives a null pointer for a key that is absent or null, and that is the only way to
// nullopt here: a key present with the wrong type still throws, so a mistyped optional value
// spoils the whole file.
std::optional<int64_t> optionalInteger(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return integerValue(*value);
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return numberValue(*value);
}

std::string requiredString(const Json& object, const char* key) { return rulefile::text(required(object, key)); }

VideoRules decodeObject(const Json& top) {
    // Called just for its throw: text such as [] or 3 is good JSON but has no keys to read.
    objectValue(top);
    VideoRules rules;
    rules.schema = requiredInteger(top, "schema");

    const Json& picture = objectValue(required(top, "picture"));
    rules.picture.shortSide = requiredInteger(picture, "shortSide");
    rules.picture.longSide = requiredInteger(picture, "longSide");
    rules.picture.maxFps = requiredNumber(picture, "maxFps");

    const Json& rate = objectValue(required(top, "rate"));
    rules.rate.mode = requiredString(rate, "mode");
    rules.rate.anchorKbps = requiredInteger(rate, "anchorKbps");
    rules.rate.crf = optionalNumber(rate, "crf");
    rules.rate.vbvMaxKbps = optionalInteger(rate, "vbvMaxKbps");

    if (const Json* box = member(top, "shareBox")) {
        objectValue(*box);
        // The values fill ShareBox by position. bytes and minVideoKbps are both int64_t, so
        // reordering the struct's fields would swap them without a compile error.
        rules.shareBox = VideoRules::ShareBox{requiredInteger(*box, "bytes"), requiredInteger(*box, "minVideoKbps"),
                                              requiredNumber(*box, "containerFactor")};
    }

    const Json& audio = objectValue(required(top, "audio"));
    rules.audio.kbps = requiredInteger(audio, "kbps");
    rules.audio.passthroughMaxKbps = requiredInteger(audio, "passthroughMaxKbps");

    const Json& publish = objectValue(required(top, "publish"));
    rules.publish.lighterThan = requiredNumber(publish, "lighterThan");

    if (const Json* ladder = member(top, "ladder")) {
        // The library would also iterate over an object or a single number, so the array type has
        // to be checked first.
        if (!ladder->is_array()) throw Unusable{};
        std::vector<VideoRules::Rung> rungs;
        for (const Json& rung : *ladder) {
            objectValue(rung);
            rungs.push_back({requiredInteger(rung, "minKbps"), requiredInteger(rung, "shortSide")});
        }
        rules.ladder = std::move(rungs);
    }
    return rules;
}

// Inclusive bounds; written so that a NaN fails.
bool within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

const std::set<std::string>& VideoRules::modes() {
    static const std::set<std::string> all{"abr2", "crf"};
    return all;
}

bool VideoRules::isValid() const {
    if (schema != 1) return false;
    if (!modes().contains(rate.mode)) return false;
    if (rate.anchorKbps < 100 || rate.anchorKbps > 40'000) return false;
    // The crf mode needs a crf from 10 to 40, so 23 passes and a missing one fails. In abr2 mode
    // the crf isn't looked at.
    if (rate.mode != "abr2" && !(rate.crf && within(*rate.crf, 10, 40))) return false;
    if (picture.shortSide < 144 || picture.shortSide > 1'080) return false;
    if (picture.longSide < picture.shortSide || picture.longSide > 3'840) return false;
    if (!within(picture.maxFps, 10, 60)) return false;
    if (audio.kbps < 32 || audio.kbps > 320) return false;
    // One kbit/s of slack: with kbps at 128 a limit of 127 passes and 126 fails.
    if (audio.passthroughMaxKbps < audio.kbps - 1) return false;
    if (!within(publish.lighterThan, 0.3, 1.0)) return false;
    if (shareBox) {
        if (shareBox->bytes < 1'000'000 || shareBox->minVideoKbps < 100) return false;
        if (!within(shareBox->containerFactor, 0.8, 1.0)) return false;
    }
    if (ladder) {
        for (const Rung& rung : *ladder) {
            // A rung can't ask for a larger picture than the main limit: with picture.shortSide at
            // 720, a rung of 1080 fails. The order of the rungs isn't checked.
            if (rung.shortSide < 144 || rung.shortSide > picture.shortSide || rung.minKbps < 0) return false;
        }
    }
    return true;
}

std::optional<VideoRules> VideoRules::decode(std::string_view json) {
    try {
        // The last argument turns parse exceptions off, so broken JSON comes back as a discarded
        // value that has to be tested for before decoding.
        const Json top = Json::parse(json.begin(), json.end(), nullptr, false);
        if (top.is_discarded()) return std::nullopt;
        return decodeObject(top);
    } catch (const Unusable&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string VideoRules::encode() const {
    // Ordered JSON writes keys in the order they are set here; the plain type would sort them by
    // name.
    OrderedJson top;
    top["schema"] = schema;
    top["picture"] = {{"shortSide", picture.shortSide}, {"longSide", picture.longSide}, {"maxFps", picture.maxFps}};
    OrderedJson rateObject;
    rateObject["mode"] = rate.mode;
    rateObject["anchorKbps"] = rate.anchorKbps;
    if (rate.crf) rateObject["crf"] = *rate.crf;
    if (rate.vbvMaxKbps) rateObject["vbvMaxKbps"] = *rate.vbvMaxKbps;
    top["rate"] = std::move(rateObject);
    if (shareBox) {
        top["shareBox"] = {{"bytes", shareBox->bytes},
                           {"minVideoKbps", shareBox->minVideoKbps},
                           {"containerFactor", shareBox->containerFactor}};
    }
    top["audio"] = {{"kbps", audio.kbps}, {"passthroughMaxKbps", audio.passthroughMaxKbps}};
    top["publish"] = {{"lighterThan", publish.lighterThan}};
    if (ladder) {
        // Starting from an explicit array makes an empty ladder come out as []. A default value
        // would be written as null, which decode reads as absent.
        OrderedJson rungs = OrderedJson::array();
        for (const Rung& rung : *ladder) rungs.push_back({{"minKbps", rung.minKbps}, {"shortSide", rung.shortSide}});
        top["ladder"] = std::move(rungs);
    }
    return top.dump();
}

namespace videoshare {

std::vector<std::filesystem::path> rulesCandidates(const std::filesystem::path& executable,
                                                   const std::optional<std::string>& environmentPath) {
    const std::filesystem::path folder = executable.parent_path();
    std::vector<std::filesystem::path> candidates{rulefile::resourcesFolder(executable) / rulesFileName};
    // The environment's file comes second, so it counts only when the one in the resources folder
    // fails.
    if (environmentPath) candidates.emplace_back(*environmentPath);
    candidates.push_back(folder / rulesFileName);
    return candidates;
}

std::optional<VideoRules> loadRules(const std::filesystem::path& beside,
                                    const std::optional<std::string>& environmentPath) {
    for (const auto& candidate : rulesCandidates(beside, environmentPath)) {
        // The try sits inside the loop so that a throw ends only this candidate and the next is
        // still tried.
        try {
            const auto text = rulefile::readWhole(candidate);
            if (!text) continue;
            auto rules = VideoRules::decode(*text);
            if (rules && rules->isValid()) return rules;
        } catch (...) {
            // A candidate that cannot be read is passed over like any other bad one.
        }
    }
    return std::nullopt;
}

std::optional<VideoRules> loadRules(const std::filesystem::path& beside) {
    // The pointer from getenv may go stale when the environment changes, so its text is copied
    // into a string at once.
    const char* environment = std::getenv("ZENDRY_VIDEO_RULES");
    return loadRules(beside, environment ? std::optional<std::string>(environment) : std::nullopt);
}

}  // namespace videoshare
}  // namespace zendry
