/*
 * Sorts names into video and audio by extension alone; no file is opened. Both questions go
 * through hasExtensionIn, which lowers the extension's case first, so an entry added to either set
 * must be lower case and without a dot.
 */
#include "core/video/VideoShare.hpp"

#include "core/files/PathName.hpp"

namespace zendry::videoshare {

namespace {
bool hasExtensionIn(const std::optional<std::string>& name, const std::set<std::string>& set) {
    if (!name) return false;
    // Only the last extension counts: "Clip.MOV" gives mov, "clip.mp4.part" gives part.
    const std::string extension = asciiLower(pathExtension(*name));
    return !extension.empty() && set.count(extension) == 1;
}
}  // namespace

const std::set<std::string>& extensions() {
    static const std::set<std::string> set{"mp4", "mov", "m4v"};
    return set;
}

const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> set{"mp3", "m4a", "wav", "aac", "flac", "aif", "aiff", "caf", "ogg", "opus"};
    return set;
}

bool isVideoName(const std::optional<std::string>& name) { return hasExtensionIn(name, extensions()); }
bool isAudioName(const std::optional<std::string>& name) { return hasExtensionIn(name, audioExtensions()); }

}  // namespace zendry::videoshare
