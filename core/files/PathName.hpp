#pragma once

#include <filesystem>
#include <string>

namespace zendry {

// File-name rules used everywhere a name is split: the extension is what follows the last dot of the
// last component, and only when that dot is neither the first nor the last character of the component
// ("a.mp4" -> "mp4", ".mp4" -> "", "file." -> "", "a.tar.gz" -> "gz"). Trailing slashes are ignored.
std::string lastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);
inline std::string pathExtension(const std::filesystem::path& path) { return pathExtension(path.string()); }
// The last component without its extension (as defined above).
std::string deletingPathExtension(const std::string& name);
// ASCII lower case; file names are compared this way for extensions.
std::string asciiLower(std::string text);
// Whether a name (or path) is a PDF's by its extension, in any letter case ("a.pdf", "A.PDF"), as video
// names are told.
bool isPDFName(const std::string& name);

}  // namespace zendry
