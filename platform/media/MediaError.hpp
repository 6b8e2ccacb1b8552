#pragma once

#include <stdexcept>
#include <string>

namespace zendry::platform {

// A failure of the media layer: what failed and FFmpeg's own text, plus its error code. Callers turn it into
// the sentence people read; the text goes to the worker's log.
class MediaError : public std::runtime_error {
public:
    MediaError(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace zendry::platform
