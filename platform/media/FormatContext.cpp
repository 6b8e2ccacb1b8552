#include "platform/media/FormatContext.hpp"

#include "platform/media/MediaDetail.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zendry::platform {

void FormatContext::Close::operator()(AVFormatContext* context) const {
    if (context != nullptr) avformat_close_input(&context);
}

namespace {

// A context that reads nothing but `file` itself, through the demuxers `onlyFormats` names (none: any).
AVFormatContext* newContext(const std::filesystem::path& file, const AVIOInterruptCB* interrupt, const char* onlyFormats) {
    std::error_code error;
    // A pipe or device would block the open or never end.
    if (onlyFormats && !std::filesystem::is_regular_file(file, error))
        throw MediaError("Could not open the file: not a regular file", AVERROR(EINVAL));
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw MediaError("Could not allocate a format context", AVERROR(ENOMEM));
    if (interrupt) context->interrupt_callback = *interrupt;
    if (onlyFormats) {
        // A playlist or reference movie must not make the reader fetch other files or URLs.
        context->format_whitelist = av_strdup(onlyFormats);
        context->protocol_whitelist = av_strdup("file");
        if (!context->format_whitelist || !context->protocol_whitelist) {
            avformat_free_context(context);
            throw MediaError("Could not allocate a format context", AVERROR(ENOMEM));
        }
    }
    return context;
}

}  // namespace

std::optional<FormatContext> FormatContext::open(const std::filesystem::path& file) {
    AVFormatContext* context = nullptr;
    try {
        // Only ever asked of the movies the queue measures.
        context = newContext(file, nullptr, media::kMovieFormats);
    } catch (const MediaError&) {
        return std::nullopt;
    }
    // On failure libavformat frees the context itself and leaves the pointer null.
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    return FormatContext(context);
}

FormatContext FormatContext::openReading(const std::filesystem::path& file, const AVIOInterruptCB* interrupt,
                                         const char* onlyFormats) {
    AVFormatContext* context = newContext(file, interrupt, onlyFormats);
    media::check(avformat_open_input(&context, file.c_str(), nullptr, nullptr), "Could not open the file");
    FormatContext opened(context);
    media::check(avformat_find_stream_info(context, nullptr), "Could not read the streams");
    return opened;
}

bool FormatContext::findStreamInfo() const {
    return avformat_find_stream_info(context_.get(), nullptr) >= 0;
}

}  // namespace zendry::platform
