#pragma once

// Tiny PDFs written object by object with a correct cross-reference table, private temporary folders,
// and the real qpdf run on them. Header-only: the PDF tests of several folders share it.

#include "platform/process/Process.hpp"
#include "tests/helpers/FileBytes.hpp"
#include "tests/helpers/TempFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zendry::testpdf {

class PdfFile {
public:
    // Adds an object and returns its number (from 1).
    int add(const std::string& body) {
        objects_.push_back(body);
        return static_cast<int>(objects_.size());
    }
    void set(int number, const std::string& body) { objects_.at(static_cast<size_t>(number - 1)) = body; }
    static std::string stream(const std::string& dictionary, const std::string& data) {
        return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }
    static std::string ref(int number) { return std::to_string(number) + " 0 R"; }

    // The file, with `trailerExtra` added to the trailer dictionary after /Size and /Root.
    std::string bytes(int root, const std::string& version = "1.7", const std::string& trailerExtra = "") const {
        std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            std::string digits = std::to_string(offset);
            out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + ref(root) + " " +
               trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
};

using TempFolder = testsupport::TempFolder;

inline std::string readFile(const std::filesystem::path& path) { return testing::slurp(path); }

// The qpdf the worker would run: the stage's first, then the tools prefix, then the system's.
inline std::optional<std::filesystem::path> qpdfProgram() {
    std::vector<std::filesystem::path> places;
#ifdef ZENDRY_STAGE_LIBEXEC
    places.push_back(std::filesystem::path(ZENDRY_STAGE_LIBEXEC) / "qpdf");
#endif
    places.push_back("/opt/zendry-tools/bin/qpdf");
    places.push_back("/usr/bin/qpdf");
    for (const auto& place : places)
        if (::access(place.c_str(), X_OK) == 0) return place;
    return std::nullopt;
}

struct QpdfRun {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // standard output and error together
};

// Runs qpdf with "--warning-exit-0" first, an empty environment and its output in a log under `folder`.
inline QpdfRun runQpdf(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    const auto program = qpdfProgram();
    if (!program) throw std::runtime_error("qpdf is not installed");
    platform::SpawnOptions options;
    options.executable = *program;
    options.arguments = {"qpdf", "--warning-exit-0"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.newProcessGroup = false;
    const auto log = folder / ".qpdf.log";
    options.logFile = log;
    const auto spawned = platform::spawnProcess(options);
    if (spawned.error != 0) throw std::runtime_error("qpdf did not start");
    int status = 0;
    while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
    }
    QpdfRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = readFile(log);
    std::filesystem::remove(log);
    return run;
}

}  // namespace zendry::testpdf

#include <nlohmann/json.hpp>

namespace zendry::testpdf {

// The object table of a PDF as qpdf's export gives it, stream data left out.
inline nlohmann::json objectTable(const std::filesystem::path& pdf, const std::filesystem::path& folder) {
    const auto out = folder / ".table.json";
    const auto run = runQpdf({"--json", "--json-key=qpdf", "--json-stream-data=none", pdf.string(), out.string()}, folder);
    if (run.status != 0) throw std::runtime_error("qpdf could not export " + pdf.string() + ": " + run.output);
    auto document = nlohmann::json::parse(readFile(out));
    std::filesystem::remove(out);
    return document.at("qpdf").at(1);
}

}  // namespace zendry::testpdf
