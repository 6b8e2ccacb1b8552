#pragma once

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/queue/QueueModel.hpp"
#include "core/presentation/SaveSession.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "tests/helpers/TempFolder.hpp"

namespace zendry::queuetest {

namespace fs = std::filesystem;

using Folder = testsupport::TempFolder;

inline std::string fileURL(const fs::path& path) { return "file://" + path.string(); }

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline fs::path writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// Runs the event loop until the condition holds or the deadline passes; answers the condition.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The system's rule of temporary folders, but for the build tree, where the tests keep the originals
// they save beside: a checkout under /tmp would otherwise ask for a folder for every copy.
inline bool isTemporaryForTests(const fs::path& folder) {
    std::error_code ignored;
    const fs::path build = fs::weakly_canonical(ZENDRY_BUILD_DIR, ignored);
    const fs::path place = fs::weakly_canonical(folder, ignored);
    const auto end = std::mismatch(build.begin(), build.end(), place.begin(), place.end()).first;
    if (end == build.end()) return false;
    return SaveSession::isTemporary(folder);
}

// Services for a test: a private temporary folder, the staged resources, a machine with 16 GiB,
// counted activities and recorded reveals; panels answer what the test puts in `folderAnswers`.
struct Harness {
    Folder folder;
    fs::path temporary = folder.path / "tmp";
    int activitiesBegun = 0;
    int activitiesEnded = 0;
    std::vector<fs::path> revealed;
    std::vector<FolderChoice> folderQuestions;
    std::function<std::optional<fs::path>(const FolderChoice&)> folderAnswer = [](const FolderChoice&) {
        return std::optional<fs::path>();
    };
    std::optional<std::vector<std::string>> chosenFiles;

    Harness() { fs::create_directory(temporary); }

    QueueServices services(const fs::path& worker = ZENDRY_STAND_IN_WORKER) {
        QueueServices s;
        s.chooseFiles = [this](const FileChoice&) { return chosenFiles; };
        s.chooseFolder = [this](const FolderChoice& choice) {
            folderQuestions.push_back(choice);
            return folderAnswer(choice);
        };
        s.reveal = [this](const fs::path& file) { revealed.push_back(file); };
        s.beginActivity = [this](const std::string&) {
            ++activitiesBegun;
            return WorkActivity::Token(1);
        };
        s.endActivity = [this](WorkActivity::Token) { ++activitiesEnded; };
        s.physicalMemory = [] { return uint64_t(16) << 30; };
        s.temporaryFolder = temporary;
        s.isTemporaryFolder = isTemporaryForTests;
        s.resourcesFolder = ZENDRY_STAGE_SHARE;
        s.worker = worker;
        s.rootName = scratchlayout::newRoot;
        return s;
    }
};

inline const Job& only(const QueueModel& model) {
    if (model.jobs().size() != 1) throw std::runtime_error("expected one job");
    return model.jobs().front();
}

inline bool settled(const QueueModel& model) {
    for (const Job& job : model.jobs())
        if (job.state == JobState::queued || job.state == JobState::running) return false;
    return model.runningCount() == 0;
}

}  // namespace zendry::queuetest
