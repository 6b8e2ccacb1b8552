#pragma once

#include "core/jobs/Uuid.hpp"
#include "platform/process/Process.hpp"
#include "tests/helpers/FileBytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace zendry::testing {

// Small sample videos made by the test with ffmpeg, and byte patches of their boxes.
class VideoClips {
public:
    VideoClips() {
        folder_ = std::filesystem::temp_directory_path() / ("zendry-clips-" + Uuid::random().string());
        std::filesystem::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700);
    }
    ~VideoClips() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    VideoClips(const VideoClips&) = delete;
    VideoClips& operator=(const VideoClips&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // Runs a program with the environment of the test; its exit status.
    static int run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& log) {
        platform::SpawnOptions options;
        options.executable = program;
        options.arguments.push_back(program.string());
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = platform::currentEnvironment();
        options.logFile = log;
        const auto spawned = platform::spawnProcess(options);
        if (spawned.error != 0) return -1;
        int status = 0;
        while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // ffmpeg with `arguments` writing `name` in the clip folder.
    std::filesystem::path make(const std::string& name, std::vector<std::string> arguments) const {
        const auto out = folder_ / name;
        std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back(out.string());
        const int status = run("/usr/bin/ffmpeg", all, folder_ / (name + ".log"));
        EXPECT_EQ(status, 0) << slurp(folder_ / (name + ".log"));
        return out;
    }

    // A test picture of that size, rate and length, MPEG-4 part 2 at high quality, tagged BT.709 unless
    // `tagged` is false; `extra` comes before the output (sound, codecs, muxer flags).
    std::filesystem::path picture(const std::string& name, const std::string& size, int rate, double seconds,
                                  std::vector<std::string> extra = {}, bool tagged = true) const {
        std::vector<std::string> a{"-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                                       ":duration=" + std::to_string(seconds)};
        std::vector<std::string> tail{"-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p"};
        if (tagged) tail.insert(tail.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
        // Sound inputs must come before the codec options.
        std::vector<std::string> inputs, rest;
        for (size_t i = 0; i < extra.size(); ++i) {
            if (extra[i] == "-f" || extra[i] == "-i") {
                inputs.push_back(extra[i]);
                inputs.push_back(extra[++i]);
            } else {
                rest.push_back(extra[i]);
            }
        }
        a.insert(a.end(), inputs.begin(), inputs.end());
        a.insert(a.end(), tail.begin(), tail.end());
        a.insert(a.end(), rest.begin(), rest.end());
        return make(name, a);
    }

    // Sound input arguments: a sine tone of that many channels.
    static std::vector<std::string> tone(int channels, double seconds, int rate = 48'000) {
        std::string layout = channels == 6 ? "5.1" : channels == 1 ? "mono" : "stereo";
        return {"-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                    ",aformat=channel_layouts=" + layout};
    }

    static std::string slurp(const std::filesystem::path& path) { return testing::slurp(path); }
    static void spit(const std::filesystem::path& path, const std::string& bytes) { testing::spit(path, bytes); }

    // The offset of the payload of the first box of that type found by a byte search from `from`.
    static size_t payloadOf(const std::string& bytes, const std::string& type, size_t from = 0) {
        const size_t at = bytes.find(type, from);
        EXPECT_NE(at, std::string::npos) << type;
        return at + 4;
    }
    static void putBE32(std::string& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }

    // A copy whose first track header carries the display matrix a, b, c, d (16.16 fixed point).
    std::filesystem::path withMatrix(const std::filesystem::path& file, const std::string& name, int a, int b, int c,
                                     int d) const {
        std::string bytes = slurp(file);
        const size_t matrix = payloadOf(bytes, "tkhd") + 40;
        putBE32(bytes, matrix, static_cast<uint32_t>(a * 65536));
        putBE32(bytes, matrix + 4, static_cast<uint32_t>(b * 65536));
        putBE32(bytes, matrix + 12, static_cast<uint32_t>(c * 65536));
        putBE32(bytes, matrix + 16, static_cast<uint32_t>(d * 65536));
        spit(folder_ / name, bytes);
        return folder_ / name;
    }

    // A copy with the first occurrence of `from` (four letters) replaced by `to`.
    std::filesystem::path withRenamedBox(const std::filesystem::path& file, const std::string& name,
                                         const std::string& from, const std::string& to) const {
        std::string bytes = slurp(file);
        const size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        bytes.replace(at, 4, to);
        spit(folder_ / name, bytes);
        return folder_ / name;
    }

    // A box of a file: its path from the top ("/moov/trak/mdia/mdhd"), where it starts, its header length and
    // its size.
    struct BoxAt {
        std::string path;
        size_t at = 0;
        size_t header = 0;
        size_t size = 0;
        size_t payload() const { return at + header; }
    };
    // Every box of `bytes`, in file order, walking into the movie box's containers.
    static std::vector<BoxAt> boxes(const std::string& bytes) {
        std::vector<BoxAt> found;
        walkBoxes(bytes, 0, bytes.size(), "", found);
        return found;
    }
    static std::vector<BoxAt> boxesNamed(const std::string& bytes, const std::string& type) {
        std::vector<BoxAt> named;
        for (const auto& b : boxes(bytes))
            if (b.path.size() >= type.size() && b.path.compare(b.path.size() - type.size(), type.size(), type) == 0)
                named.push_back(b);
        return named;
    }
    static uint32_t be32(const std::string& bytes, size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    }

    // A copy of the first `count` bytes.
    std::filesystem::path cut(const std::filesystem::path& file, const std::string& name, size_t count) const {
        spit(folder_ / name, slurp(file).substr(0, count));
        return folder_ / name;
    }

private:
    static void walkBoxes(const std::string& bytes, size_t from, size_t to, const std::string& path,
                          std::vector<BoxAt>& found) {
        static const std::vector<std::string> containers{"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
        for (size_t at = from; at + 8 <= to;) {
            size_t size = be32(bytes, at), header = 8;
            if (size == 1 && at + 16 <= to) {
                size = (size_t{be32(bytes, at + 8)} << 32) | be32(bytes, at + 12);
                header = 16;
            } else if (size == 0) {
                size = to - at;
            }
            if (size < header || size > to - at) return;
            const std::string type = bytes.substr(at + 4, 4);
            found.push_back({path + "/" + type, at, header, size});
            if (std::find(containers.begin(), containers.end(), type) != containers.end())
                walkBoxes(bytes, at + header, at + size, path + "/" + type, found);
            at += size;
        }
    }

    std::filesystem::path folder_;
};

}  // namespace zendry::testing
