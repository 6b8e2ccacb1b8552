#pragma once

// What every input given to the video readers must satisfy: an answer or a sentence, never a crash or a
// hang. The fuzz targets and the regression test over the kept inputs share these checks.

#include "base/ZendryError.hpp"
#include "platform/media/MediaError.hpp"
#include "platform/media/MediaInspection.hpp"
#include "platform/media/Mp4Boxes.hpp"
#include "platform/media/VideoFrameReader.hpp"
#include "worker/video/FrameProcessor.hpp"
#include "worker/video/VideoSource.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zendry::fuzz {

inline void readMp4Boxes(std::span<const uint8_t> bytes) {
    if (const auto movie = platform::mp4boxes::read(bytes))
        for (const auto& t : movie->tracks) (void)t.edits.size();
}

// Opens, inspects and decodes the first frames of a file through the media layer, turning each frame
// upright into a small plan size as a pass would.
inline void readMediaSource(const std::filesystem::path& file) {
    try {
        const auto source = openVideoSource(file, 1000);
        (void)platform::mp4boxes::movieBoxPrecedesData(file);
        if (!source.video || !source.probe.rotation) return;
        platform::VideoFrameReader reader(file, {*source.video, source.probe.fullRange, false});
        std::optional<FrameProcessor> processor;
        std::vector<uint8_t> out(64 * 48 * 3 / 2);
        for (int i = 0; i < 5; ++i) {
            const auto frame = reader.next();
            if (!frame) break;
            if (frame->width < 1 || frame->height < 1 || frame->width > 8192 || frame->height > 8192) break;
            if (!processor) processor.emplace(frame->width, frame->height, *source.probe.rotation, 64, 48);
            processor->process(reader.latest(), out.data());
            if (i % 2) processor->process(reader.held(), out.data());
        }
        (void)reader.failed();
    } catch (const ZendryError&) {
    } catch (const platform::MediaError&) {
    }
}

}  // namespace zendry::fuzz
