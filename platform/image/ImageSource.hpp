#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageDecoder.hpp"
#include "platform/image/ImageProperties.hpp"

namespace zendry::platform {

// An image file opened for reading: its type from the bytes, how many images it holds, the
// properties of image 0, and image 0 decoded on request. Nothing is cached but the header facts.
class ImageSource {
public:
    // None when the file cannot be read, is empty, or is no kind of image the layer knows.
    static std::optional<ImageSource> open(const std::filesystem::path& path);
    static std::optional<ImageSource> fromBytes(std::vector<uint8_t> bytes);

    ImageSource(ImageSource&&) noexcept;
    ImageSource& operator=(ImageSource&&) noexcept;
    ~ImageSource();

    std::string_view typeIdentifier() const { return type_; }
    int imageCount() const;
    const ImageProperties& properties() const;
    // Image 0; none when it does not decode or is larger than the layer decodes.
    std::optional<Bitmap> createImage() const;
    // Image 0 upright (its orientation applied), sRGB, longer side at most maxPixelSize. Formats that can
    // decode smaller (JPEG) decode at the least size that still covers maxPixelSize.
    std::optional<Bitmap> createThumbnail(int maxPixelSize) const;
    // Whether createThumbnail(maxPixelSize) decodes image 0 at its stored size before scaling it down.
    bool thumbnailDecodesInFull(int maxPixelSize) const;
    bool hasGainMap() const;
    std::string libraryVersion() const;
    std::span<const uint8_t> bytes() const;

private:
    struct Storage;
    ImageSource(std::shared_ptr<Storage> storage, std::string_view type);
    std::shared_ptr<Storage> storage_;
    std::string_view type_;
    std::unique_ptr<ImageDecoder> decoder_;
    mutable std::optional<int> count_;
    mutable std::optional<ImageProperties> properties_;
};

// The orientation that counts: 1...8 as stored, anything else (or none) 1.
int uprightOrientation(const std::optional<int>& stored);

}  // namespace zendry::platform
