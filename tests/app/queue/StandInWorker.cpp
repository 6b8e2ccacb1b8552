// A stand-in for the worker in the queue's tests. It takes a request and a result path like the real
// one, and follows the script that the test wrote as the source file's text, one command a line:
//   artifact NAME BYTES   write NAME (in the scratch folder) with BYTES bytes
//   link NAME             make NAME a symbolic link to the source
//   result JSON           the result text; $ORIG stands for the source's size
//   pad N                 pad the result text with spaces to exactly N bytes
//   record FOLDER         write "<pid> <group>" into FOLDER/<pid>
//   onterm FILE           on SIGTERM, create FILE and exit 143
//   progress VALUE        write VALUE into the scratch folder's progress file
//   sleep S               sleep S seconds
//   targetsleep S         sleep S seconds when the request asks for another format
//   exit N                exit with status N now
//   killgroup             end the whole group with SIGKILL now
//   memorystop            as the worker's own memory watch does: its marker, then killgroup
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {
std::string termFile;

// A path as the request carries it: as it is, or (a name that is not UTF-8) as a percent-encoded file URL.
std::filesystem::path pathOf(const std::string& text) {
    if (text.rfind("file://", 0) != 0) return text;
    std::string path;
    for (size_t i = 7; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            path.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(text[i]);
        }
    }
    return path;
}

void onTerm(int) {
    if (!termFile.empty()) {
        const int fd = ::open(termFile.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0) ::close(fd);
    }
    ::_exit(143);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    std::ifstream requestFile(argv[1]);
    const nlohmann::json request = nlohmann::json::parse(requestFile, nullptr, false);
    if (!request.is_object()) return 65;
    const std::filesystem::path source = pathOf(request.at("input").get<std::string>());
    const std::filesystem::path scratch = pathOf(request.at("scratch").get<std::string>());
    const std::string original = std::to_string(std::filesystem::file_size(source));
    std::ifstream script(source);
    std::string line;
    std::string result;
    size_t pad = 0;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "artifact") {
            std::string name;
            size_t bytes = 0;
            words >> name >> bytes;
            std::ofstream(scratch / name, std::ios::binary) << std::string(bytes, 'x');
        } else if (command == "link") {
            std::string name;
            words >> name;
            std::filesystem::create_symlink(source, scratch / name);
        } else if (command == "result") {
            std::getline(words >> std::ws, result);
            for (size_t at; (at = result.find("$ORIG")) != std::string::npos;) result.replace(at, 5, original);
        } else if (command == "pad") {
            words >> pad;
        } else if (command == "record") {
            std::string folder;
            words >> folder;
            std::ofstream(std::filesystem::path(folder) / std::to_string(::getpid()))
                << ::getpid() << ' ' << ::getpgid(0) << '\n';
        } else if (command == "onterm") {
            words >> termFile;
            ::signal(SIGTERM, onTerm);
        } else if (command == "progress") {
            std::string value;
            words >> value;
            std::ofstream(scratch / "progress") << value << '\n';
        } else if (command == "sleep") {
            double seconds = 0;
            words >> seconds;
            ::usleep(static_cast<useconds_t>(seconds * 1e6));
        } else if (command == "targetsleep") {
            double seconds = 0;
            words >> seconds;
            if (request.contains("target")) ::usleep(static_cast<useconds_t>(seconds * 1e6));
        } else if (command == "killgroup" || command == "memorystop") {
            if (command == "memorystop") std::ofstream(scratch / "memory-stop");
            ::kill(-::getpgid(0), SIGKILL);
        } else if (command == "exit") {
            int status = 0;
            words >> status;
            return status;
        }
    }
    if (pad > result.size()) result.insert(result.size() - 1, std::string(pad - result.size(), ' '));
    if (!result.empty()) std::ofstream(argv[2], std::ios::binary) << result;
    return 0;
}
