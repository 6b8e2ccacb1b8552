#include "platform/system/MachineDescription.hpp"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace zendry::platform::machinedescription {

namespace {

// A small file read whole; empty when it cannot be read.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text;
    char buffer[4096];
    // These files are tiny; a cap keeps a strange one from being read without end.
    while (text.size() < 65536 && in.read(buffer, sizeof buffer).gcount() > 0) text.append(buffer, in.gcount());
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string osReleaseValue(std::string_view text, std::string_view key) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        std::string_view l = trimmed(line);
        if (!l.starts_with(key) || l.size() <= key.size() || l[key.size()] != '=') continue;
        std::string_view value = l.substr(key.size() + 1);
        std::string out;
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front();
            for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
                // Within double quotes a backslash escapes the next character, as in the shell.
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
                out += value[i];
            }
        } else {
            out = std::string(value);
        }
        found = out;  // the last assignment wins, as when the file is sourced
    }
    return found;
}

std::string systemName(const std::filesystem::path& root) {
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        const std::string text = contents(root / file);
        if (text.empty()) continue;
        const std::string name = osReleaseValue(text, "PRETTY_NAME");
        if (!trimmed(name).empty()) return std::string(trimmed(name));
    }
    utsname names{};
    if (uname(&names) != 0) return "Linux";
    return std::string(names.sysname) + " " + names.release;
}

std::string hardwareModel(const std::filesystem::path& root) {
    const std::string product = contents(root / "sys/class/dmi/id/product_name");
    if (!trimmed(product).empty()) return std::string(trimmed(product));
    utsname names{};
    if (uname(&names) != 0) return "";
    return names.machine;
}

}  // namespace zendry::platform::machinedescription
