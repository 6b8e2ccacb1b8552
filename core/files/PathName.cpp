/*
 * Splits names as plain text without touching the disk, each function building on
 * lastPathComponent so that they agree on what the name is.
 */
#include "core/files/PathName.hpp"

namespace zendry {

std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    // A path of slashes alone has been cut to "/" by now and is returned as such, not as an empty
    // name.
    if (slash == std::string::npos || p == "/") return p;
    return p.substr(slash + 1);
}

std::string pathExtension(const std::string& path) {
    const std::string name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& name) {
    const std::string last = lastPathComponent(name);
    const std::string ext = pathExtension(last);
    if (ext.empty()) return last;
    // The extra 1 is the dot: "a.tar.gz" has 8 characters, less 2 and 1 leaves "a.tar".
    return last.substr(0, last.size() - ext.size() - 1);
}

std::string asciiLower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isPDFName(const std::string& name) { return asciiLower(pathExtension(name)) == "pdf"; }

}  // namespace zendry
