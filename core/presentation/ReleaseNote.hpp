#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// One object of the shipped release notes, WhatsNew.json.
struct ReleaseNote {
    struct Highlight {
        std::string title;
        std::string detail;
        bool operator==(const Highlight&) const = default;
    };

    std::string version;  // as shown to the user
    std::string build;    // decimal text
    std::vector<Highlight> highlights;
    std::vector<std::string> smaller;

    bool operator==(const ReleaseNote&) const = default;
};

namespace releasenote {

// A build number read from text: an optional sign and one or more digits, nothing else, in the signed 64-bit
// range.
std::optional<int64_t> buildNumber(std::string_view text);

// The notes of a release-notes file. Members may come in any order and unknown ones are ignored; a missing
// member or one of another type makes the whole file unreadable (ZendryError).
std::vector<ReleaseNote> decode(std::string_view json);
std::string encode(const std::vector<ReleaseNote>& notes);
// The notes of a file, or none when the file is missing or unreadable.
std::vector<ReleaseNote> load(const std::filesystem::path& file);

}  // namespace releasenote
}  // namespace zendry
