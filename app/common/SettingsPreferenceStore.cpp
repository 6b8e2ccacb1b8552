/*
 * Stores each preference as JSON text under its key and parses it on reading; a missing key and
 * unreadable text both give none.
 */
#include "app/common/SettingsPreferenceStore.hpp"

namespace zendry {

namespace {

QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

std::optional<nlohmann::json> SettingsPreferenceStore::value(std::string_view key) const {
    const QVariant stored = settings_.value(keyText(key));
    if (!stored.isValid()) return std::nullopt;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const auto parsed = nlohmann::json::parse(stored.toString().toStdString(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

void SettingsPreferenceStore::setValue(std::string_view key, nlohmann::json value) {
    settings_.setValue(keyText(key), QString::fromStdString(value.dump()));
}

}  // namespace zendry
