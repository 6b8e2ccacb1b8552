#pragma once

#include <QSettings>
#include <QString>

#include "core/presentation/PreferenceStore.hpp"

namespace zendry {

// The user's settings, each value stored as JSON text so that its type survives.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    // The application's own settings.
    SettingsPreferenceStore() : settings_(QStringLiteral("Zendry"), QStringLiteral("Zendry")) {}
    // A settings file of its own (tests).
    explicit SettingsPreferenceStore(const QString& file) : settings_(file, QSettings::IniFormat) {}

    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::json value) override;
    // Writes what was set to the file now.
    void sync() override { settings_.sync(); }

private:
    mutable QSettings settings_;
};

}  // namespace zendry
