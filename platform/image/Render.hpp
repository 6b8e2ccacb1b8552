#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/Bitmap.hpp"
#include "platform/image/ColourSpace.hpp"

namespace zendry::platform {

// The layout of converted pixels: 8 or 16 bits per component, colour channels then alpha or padding.
struct PixelFormat {
    int components = 4;
    AlphaKind alpha = AlphaKind::straight;
    int bitsPerComponent = 8;
};

// Converts a bitmap into packed pixels of the given format. With a destination colour space the
// colours go through lcms2 (relative colorimetric); without one they stay in the bitmap's own space
// and only the sample layout changes. None when the conversion cannot be made (a profile lcms2
// cannot read, Lab samples, a format whose colour channels do not fit the space).
std::optional<PixelMemory> convertPixels(const Bitmap& bitmap, PixelFormat format, const ColourSpace* destination);

// The same conversion a row at a time, for bitmaps laid out as `layout` (its size, samples and colour
// space; its pixels are not kept): each row comes out as convertPixels gives it, and a colour transform
// is made once for all rows. Used by one thread at a time.
class RowConversion {
public:
    // None when convertPixels would give none.
    static std::optional<RowConversion> make(const Bitmap& layout, PixelFormat format, const ColourSpace* destination);
    RowConversion(RowConversion&&) noexcept;
    RowConversion& operator=(RowConversion&&) noexcept;
    ~RowConversion();
    // One row of samples in the layout into one row of the format.
    void convert(const uint8_t* row, uint8_t* out) const;

private:
    struct State;
    explicit RowConversion(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The bitmap drawn into an sRGB raster of width × height: 8-bit RGBA, alpha premultiplied, rows
// packed, resampled by area averaging. The same code draws both sides of every comparison.
std::optional<std::vector<uint8_t>> comparisonRaster(const Bitmap& bitmap, int width, int height);

// An upright sRGB RGBA thumbnail whose longer side is at most maxPixelSize (never enlarged).
std::optional<Bitmap> thumbnail(const Bitmap& bitmap, int orientation, int maxPixelSize);

// The same thumbnail drawn from a comparison raster of the image (rasterWidth × rasterHeight, sRGB,
// premultiplied RGBA, not turned) of an image of imageWidth × imageHeight: the image is converted
// once for its comparison and its preview.
std::optional<Bitmap> thumbnailFromRaster(const std::vector<uint8_t>& raster, int rasterWidth, int rasterHeight,
                                          int imageWidth, int imageHeight, int orientation, int maxPixelSize);

// Area-average resampling of premultiplied interleaved 8-bit rows fed top to bottom. It may make a
// band of the output only, the rows [firstRow, endRow), from source rows fed from firstSourceRow on;
// every output row of the band comes out exactly as in the whole raster, whose bands can so be made
// side by side.
class AreaAverager {
public:
    AreaAverager(int sourceWidth, int sourceHeight, int width, int height, int channels);
    AreaAverager(int sourceWidth, int sourceHeight, int width, int height, int channels, int firstRow, int endRow,
                 int firstSourceRow);
    void addRow(const uint8_t* row);
    // The finished raster (or band), width × rows × channels bytes; valid once every source row that
    // reaches it was added.
    std::vector<uint8_t> take();

private:
    void flushBefore(int row);
    int sourceWidth_, sourceHeight_, width_, height_, channels_;
    int firstRow_, endRow_;
    bool identity_;
    int nextSourceRow_;
    int firstPending_;
    // Per output column, the source columns it covers (as sample offsets) and their weights, packed:
    // column j's run is [columnFirst_[j], columnFirst_[j + 1]).
    std::vector<size_t> columnFirst_;
    std::vector<int> columnSources_;
    std::vector<double> columnWeights_;
    std::vector<double> horizontal_;
    std::deque<std::vector<double>> pending_;
    std::vector<std::vector<double>> spare_;
    std::vector<uint8_t> out_;
};

}  // namespace zendry::platform
