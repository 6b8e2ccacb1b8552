#include "platform/media/FormatContext.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zendry::platform {

void FormatContext::Close::operator()(AVFormatContext* context) const {
    if (context != nullptr) avformat_close_input(&context);
}

std::optional<FormatContext> FormatContext::open(const std::filesystem::path& file) {
    AVFormatContext* context = nullptr;
    // On failure libavformat frees the context itself and leaves the pointer null.
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    return FormatContext(context);
}

bool FormatContext::findStreamInfo() const {
    return avformat_find_stream_info(context_.get(), nullptr) >= 0;
}

}  // namespace zendry::platform
