#pragma once
// libheif handles shared by the HEIF reader and writer; never leaves this folder.

#include <libheif/heif.h>

#include <memory>

#include "platform/image/HeifDecoding.hpp"

namespace zendry::platform::heif {

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

// The runner installed for this process, when it takes this decode.
std::shared_ptr<const heifdecode::Runner> decodeRunner(const heifdecode::Request& request);

}  // namespace zendry::platform::heif
