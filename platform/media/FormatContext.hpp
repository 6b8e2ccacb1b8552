#pragma once

#include <filesystem>
#include <memory>
#include <optional>

struct AVFormatContext;
struct AVIOInterruptCB;

namespace zendry::platform {

// One media file opened for demuxing through libavformat, its header read. Closed when it goes.
class FormatContext {
public:
    // An empty handle, for a member that is opened later.
    FormatContext() = default;
    // None when the file is not a regular file, cannot be opened or is not an MP4, MOV or M4V movie; only
    // the file itself is read, whatever its contents point to.
    static std::optional<FormatContext> open(const std::filesystem::path& file);
    // The same with its stream facts read, for readers that must say why: throws MediaError with FFmpeg's
    // text. `interrupt` (optional) lets the caller stop a blocked read.
    // `onlyFormats` (optional): the demuxers allowed, comma-separated ("mov"); with it the file must be a
    // regular file and nothing but the file itself is read, whatever its contents point to.
    static FormatContext openReading(const std::filesystem::path& file, const AVIOInterruptCB* interrupt = nullptr,
                                     const char* onlyFormats = nullptr);

    AVFormatContext* get() const { return context_.get(); }
    AVFormatContext* operator->() const { return context_.get(); }
    // Reads packets to fill in stream facts that the header leaves out; false when that fails.
    bool findStreamInfo() const;

private:
    struct Close {
        void operator()(AVFormatContext* context) const;
    };
    explicit FormatContext(AVFormatContext* context) : context_(context) {}
    std::unique_ptr<AVFormatContext, Close> context_;
};

}  // namespace zendry::platform
