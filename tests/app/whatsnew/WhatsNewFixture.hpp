/*
 * Builds the world a What's New test runs in: a folder with one settings file and one notes file.
 * A test ships notes and stores keys first, then asks for a launch, which makes a fresh controller
 * and launch record over the same two paths. Because launches share nothing but these files,
 * calling it twice acts as two runs of the program.
 */
#pragma once

#include <gtest/gtest.h>

#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include "app/common/SettingsPreferenceStore.hpp"
#include "app/queue/QueueFixture.hpp"
#include "app/whatsnew/WhatsNewController.hpp"
#include "core/presentation/ReleaseNote.hpp"

namespace zendry::whatsnewtest {

using queuetest::Folder;
namespace fs = std::filesystem;

// The details are made from the titles: "Forty" gets "About Forty.", which the sheet's tests rely
// on.
inline ReleaseNote note(std::string version, std::string build, std::vector<std::string> titles,
                        std::vector<std::string> smaller = {}) {
    ReleaseNote n{std::move(version), std::move(build), {}, std::move(smaller)};
    for (std::string& title : titles) n.highlights.push_back({title, "About " + title + "."});
    return n;
}

// One machine: a settings file that outlives each run, and the notes a build ships.
struct Machine {
    // Declared first, because both paths below are built from it.
    Folder folder;
    fs::path settings = folder.path / "Zendry.conf";
    fs::path notes = folder.path / "WhatsNew.json";

    void ship(const std::vector<ReleaseNote>& shipped) const { queuetest::writeText(notes, releasenote::encode(shipped)); }
    void store(std::string_view key, nlohmann::json value) const {
        SettingsPreferenceStore store(QString::fromStdString(settings.string()));
        store.setValue(key, std::move(value));
        // Writes the value to the file before this store goes away, so the store that a later
        // launch opens finds it.
        store.sync();
    }
    std::optional<nlohmann::json> stored(std::string_view key) const {
        return SettingsPreferenceStore(QString::fromStdString(settings.string())).value(key);
    }
    // What a new process of the given build is made from: its own launch record over the same settings file.
    WhatsNewSetup setup(std::string version, std::string build) const {
        return WhatsNewSetup{std::move(version), std::move(build), notes,
                             std::make_shared<LaunchRecord>(std::make_shared<SettingsPreferenceStore>(
                                 QString::fromStdString(settings.string())))};
    }
    std::unique_ptr<WhatsNewController> launch(std::string version, std::string build) const {
        return std::make_unique<WhatsNewController>(setup(std::move(version), std::move(build)));
    }
};

inline std::vector<std::string> versionsOf(const std::vector<WhatsNewVersion>& versions) {
    std::vector<std::string> names;
    for (const auto& v : versions) names.push_back(v.version);
    return names;
}

}  // namespace zendry::whatsnewtest
