#pragma once
// The staged worker run on PDFs as the application runs it, and a private install of the stage in which a
// case can leave out or replace what the worker finds beside itself.

#include "platform/process/Process.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "tests/helpers/RunProgram.hpp"
#include "tests/worker/pdf/LadderFixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zendry::testpdf {

namespace fs = std::filesystem;

// The staged install rebuilt under `root`: its files linked (hard links, as the worker finds its modules,
// tools and rule files from its own path and reads no rule file through a symbolic link), its links
// copied, the entries named in `without` left out and those in `scripts` written as executable files.
// Paths are relative to the stage ("libexec/zendry/cjpegli"). Returns the worker's path in it.
inline fs::path privateInstall(const fs::path& root, const std::set<std::string>& without = {},
                               const std::map<std::string, std::string>& scripts = {}) {
    const fs::path stage(ZENDRY_STAGE_DIR);
    for (auto it = fs::recursive_directory_iterator(stage); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(stage).string();
        const fs::path target = root / relative;
        if (without.count(relative) || scripts.count(relative)) continue;
        if (it->is_symlink()) {
            fs::copy_symlink(it->path(), target);
        } else if (it->is_directory()) {
            fs::create_directories(target);
        } else {
            std::error_code linked;
            fs::create_hard_link(it->path(), target, linked);
            if (linked) fs::copy_file(it->path(), target);
        }
    }
    for (const auto& [relative, text] : scripts) {
        std::ofstream(root / relative) << text;
        fs::permissions(root / relative, fs::perms::owner_all);
    }
    return root / "libexec/zendry/ZendryWorker";
}

// A page drawing one RGB image of `side` pixels, stored with `filter` (none: qpdf then stores it with Flate)
// and `extra` added to its dictionary.
inline std::string imagePDF(int side, const std::string& data, const std::string& filter = "",
                            const std::string& extra = "") {
    PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
          "/Contents 4 0 R >>");
    f.add(PdfFile::stream("", "q 400 0 0 400 100 200 cm /Im1 Do Q"));
    f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                              std::to_string(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                              (filter.empty() ? "" : " /Filter " + filter) + extra,
                          data));
    return f.bytes(catalog);
}

struct RunOptions {
    std::optional<bool> preserveEditingData;
    fs::path worker = fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker";
};

class PdfWorkerRun : public ::testing::Test {
protected:
    TempFolder root;
    fs::path scratch = root / "scratch";
    fs::path originals = root / "originals";

    void SetUp() override {
        if (!qpdfProgram()) GTEST_SKIP() << "qpdf is not installed";
        fs::create_directories(scratch);
        fs::create_directories(originals);
        fs::permissions(scratch, fs::perms::owner_all);
    }

    struct Outcome {
        std::string outcome;
        std::string message;
        nlohmann::json result;
    };

    // Runs the worker on the file as the application does, in an emptied scratch folder, and reads its result.
    Outcome run(const fs::path& source, const RunOptions& options = {}) {
        for (const auto& entry : fs::directory_iterator(scratch)) fs::remove_all(entry.path());
        nlohmann::ordered_json request;
        request["version"] = 1;
        request["parentPID"] = static_cast<int>(::getpid());
        request["input"] = source.string();
        request["scratch"] = scratch.string();
        if (options.preserveEditingData) request["preserveEditingData"] = *options.preserveEditingData;
        std::ofstream(scratch / "request.json") << request.dump();
        platform::SpawnOptions spawn;
        spawn.executable = options.worker;
        spawn.arguments = {options.worker.string(), (scratch / "request.json").string(),
                           (scratch / "result.json").string()};
        spawn.environment = platform::currentEnvironment();
        spawn.logFile = root / "worker.log";
        const auto spawned = platform::spawnProcess(spawn);
        EXPECT_EQ(spawned.error, 0);
        int status = 0;
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(root / "worker.log");
        const auto result = nlohmann::json::parse(readFile(scratch / "result.json"));
        return {result.at("outcome").get<std::string>(), result.value("message", std::string()), result};
    }

    fs::path source(const std::string& name, const std::string& bytes) { return root.write("originals/" + name, bytes); }

    // The file made by qpdf from `bytes` with the given options.
    fs::path byQpdf(const std::string& name, const std::string& bytes, std::vector<std::string> options) {
        const fs::path plain = root.write("plain-" + name, bytes);
        options.push_back(plain.string());
        options.push_back((originals / name).string());
        const auto made = runQpdf(options, root.path);
        EXPECT_EQ(made.status, 0) << made.output;
        return originals / name;
    }

    // A photograph stored as a JPEG of quality 98, which the image ladder makes lighter.
    fs::path heavyJpegPDF() {
        const auto pnm = root.write("photo.ppm", "P6\n600 600\n255\n" + laddertest::photo(600, 600, 3));
        EXPECT_EQ(testing::runProgram(laddertest::staged("cjpegli"),
                                      {pnm.string(), (root / "photo.jpg").string(), "--quiet", "-q", "98"},
                                      root / "cjpegli.log"),
                  0);
        return source("jpeg.pdf", imagePDF(600, readFile(root / "photo.jpg"), "/DCTDecode"));
    }

    std::set<std::string> scratchNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch)) names.insert(entry.path().filename().string());
        return names;
    }
};

}  // namespace zendry::testpdf
