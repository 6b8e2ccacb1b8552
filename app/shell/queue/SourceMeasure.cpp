/*
 * Picks a reader for a source by its file name (PDF, video or anything else) and turns what the
 * reader reports into a size for the time estimate. A source that doesn't open, or an image
 * without its dimensions, gives none rather than a guess.
 */
#include "app/shell/queue/SourceMeasure.hpp"

#include <sys/stat.h>

#include "core/jobs/Job.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/media/VideoMeasure.hpp"
#include "platform/pdf/PopplerDocument.hpp"

namespace zendry::sourcemeasure {

std::optional<WorkEstimate::Size> measure(const std::filesystem::path& source) {
    // Only regular files: a pipe or a device named like a picture would block the reader for good.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    switch (SourceKind::of(source.filename().string()).kind) {
    case SourceKind::Kind::pdf: {
        auto document = platform::PopplerDocument::open(source);
        if (!document) return std::nullopt;
        return WorkEstimate::Size::pdf(document->pageCount());
    }
    case SourceKind::Kind::video: {
        auto video = platform::VideoMeasure::of(source);
        if (!video) return std::nullopt;
        return WorkEstimate::Size::video(video->seconds, video->width, video->height, video->fps);
    }
    case SourceKind::Kind::image:
    // A name of no known kind is tried as an image too, so here the content decides, not the name.
    case SourceKind::Kind::other: {
        auto image = platform::ImageSource::open(source);
        if (!image || image->imageCount() < 1) return std::nullopt;
        const auto& properties = image->properties();
        if (!properties.pixelWidth || !properties.pixelHeight) return std::nullopt;
        // Both sides are optional and were tested above; a picture of 4000 by 3000 gives
        // 12,000,000 pixels.
        return WorkEstimate::Size::image(*properties.pixelWidth * *properties.pixelHeight);
    }
    }
    return std::nullopt;
}

}  // namespace zendry::sourcemeasure
