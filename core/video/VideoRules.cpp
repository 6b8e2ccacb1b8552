#include "core/video/VideoRules.hpp"

#include "core/jobs/PlainFile.hpp"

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

// A field that cannot be read makes the whole file unusable.
struct Unusable {};

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) throw Unusable{};
    return *value;
}

// An integer key takes any whole number that fits 64 bits, written with or without a fraction part.
int64_t integerValue(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) throw Unusable{};
            return static_cast<int64_t>(u);
        }
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range; every double below it in magnitude converts exactly when whole.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
    }
    throw Unusable{};
}

double numberValue(const Json& value) {
    if (!value.is_number()) throw Unusable{};
    return value.get<double>();
}

const Json& objectValue(const Json& value) {
    if (!value.is_object()) throw Unusable{};
    return value;
}

int64_t requiredInteger(const Json& object, const char* key) { return integerValue(required(object, key)); }
double requiredNumber(const Json& object, const char* key) { return numberValue(required(object, key)); }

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

std::string requiredString(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_string()) throw Unusable{};
    return value.get<std::string>();
}

VideoRules decodeObject(const Json& top) {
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
        rules.shareBox = VideoRules::ShareBox{requiredInteger(*box, "bytes"), requiredInteger(*box, "minVideoKbps"),
                                              requiredNumber(*box, "containerFactor")};
    }

    const Json& audio = objectValue(required(top, "audio"));
    rules.audio.kbps = requiredInteger(audio, "kbps");
    rules.audio.passthroughMaxKbps = requiredInteger(audio, "passthroughMaxKbps");

    const Json& publish = objectValue(required(top, "publish"));
    rules.publish.lighterThan = requiredNumber(publish, "lighterThan");

    if (const Json* ladder = member(top, "ladder")) {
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

// Far above any real rule file; a bigger one is not read.
constexpr int64_t kMostRuleBytes = 1 << 20;

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    return plainfile::read(path, kMostRuleBytes).text;
}

}  // namespace

const std::set<std::string>& VideoRules::modes() {
    static const std::set<std::string> all{"abr2", "crf"};
    return all;
}

bool VideoRules::isValid() const {
    if (schema != 1) return false;
    if (!modes().contains(rate.mode)) return false;
    if (rate.anchorKbps < 100 || rate.anchorKbps > 40'000) return false;
    if (rate.mode != "abr2" && !(rate.crf && within(*rate.crf, 10, 40))) return false;
    if (picture.shortSide < 144 || picture.shortSide > 1'080) return false;
    if (picture.longSide < picture.shortSide || picture.longSide > 3'840) return false;
    if (!within(picture.maxFps, 10, 60)) return false;
    if (audio.kbps < 32 || audio.kbps > 320) return false;
    if (audio.passthroughMaxKbps < audio.kbps - 1) return false;
    if (!within(publish.lighterThan, 0.3, 1.0)) return false;
    if (shareBox) {
        if (shareBox->bytes < 1'000'000 || shareBox->minVideoKbps < 100) return false;
        if (!within(shareBox->containerFactor, 0.8, 1.0)) return false;
    }
    if (ladder) {
        for (const Rung& rung : *ladder) {
            if (rung.shortSide < 144 || rung.shortSide > picture.shortSide || rung.minKbps < 0) return false;
        }
    }
    return true;
}

std::optional<VideoRules> VideoRules::decode(std::string_view json) {
    try {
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
    // The worker lives in libexec/zendry, the application in bin: both share the prefix's share/zendry.
    const bool helpersFolder = folder.filename() == "zendry" && folder.parent_path().filename() == "libexec";
    const std::filesystem::path prefix = helpersFolder ? folder.parent_path().parent_path() : folder.parent_path();
    std::vector<std::filesystem::path> candidates{prefix / "share" / "zendry" / rulesFileName};
    if (environmentPath) candidates.emplace_back(*environmentPath);
    candidates.push_back(folder / rulesFileName);
    return candidates;
}

std::optional<VideoRules> loadRules(const std::filesystem::path& beside,
                                    const std::optional<std::string>& environmentPath) {
    for (const auto& candidate : rulesCandidates(beside, environmentPath)) {
        try {
            const auto text = readWhole(candidate);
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
    const char* environment = std::getenv("ZENDRY_VIDEO_RULES");
    return loadRules(beside, environment ? std::optional<std::string>(environment) : std::nullopt);
}

}  // namespace videoshare
}  // namespace zendry
