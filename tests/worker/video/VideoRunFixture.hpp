#pragma once

#include "worker/run/WorkerRunFixture.hpp"
#include "worker/video/VideoClips.hpp"

#include <filesystem>
#include <string>

namespace zendry::testing {

// The staged worker on clips the test makes, as the application runs it.
class VideoRunFixture : public WorkerRunFixture {
protected:
    // The clip copied among the originals (over an earlier one of that name).
    std::filesystem::path original(const std::filesystem::path& clip) const {
        const auto to = originals_ / clip.filename();
        std::filesystem::copy_file(clip, to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    // ffprobe's values of one entry of one stream ("v:0", "stream=duration"), one line a value.
    std::string probe(const std::filesystem::path& file, const std::string& stream, const std::string& entry) const {
        const auto log = root_ / "probe.txt";
        VideoClips::run("/usr/bin/ffprobe",
                        {"-v", "error", "-select_streams", stream, "-show_entries", entry, "-of", "csv=p=0",
                         file.string()},
                        log);
        return slurp(log);
    }

    VideoClips clips;
};

}  // namespace zendry::testing
