/*
 * Runs queued work one piece at a time on a single worker thread and hands results back through
 * the application's event loop. A crop request travels from requestCrops through the queue to
 * crops, which asks each side's source for its rectangle, and returns to the main thread as a pair
 * of images. The queue and the stop flag are the only state that threads share here, and the mutex
 * guards both. The remaining functions turn PDF pages, bitmaps and image files into QImages that
 * own their pixel buffers, and they report failure as none.
 */
#include "app/compare/PreviewRenderer.hpp"

#include <QColorSpace>
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/presentation/PreviewComparison.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/image/Orientation.hpp"
#include "platform/image/Render.hpp"
#include "platform/pdf/PopplerDocument.hpp"

namespace zendry {

CancelFlag makeCancelFlag() { return std::make_shared<std::atomic<bool>>(false); }

namespace {

// A QImage over pixel memory it takes over and frees with itself: no copy of a large crop.
template <typename Storage>
QImage adopt(Storage&& storage, uint8_t* data, int width, int height, qsizetype bytesPerRow, QImage::Format format) {
    // The caller reads the data pointer before handing over the storage, so this relies on a move
    // leaving the pixel buffer at the same address. The heap object lives until the last QImage
    // sharing these pixels goes, when the cleanup function deletes it.
    auto* owned = new Storage(std::move(storage));
    QImage image(data, width, height, bytesPerRow, format, [](void* p) { delete static_cast<Storage*>(p); }, owned);
    if (image.isNull()) return {};
    return image;
}

// An ICC profile takes precedence over the CICP codes, which are read only when there is no
// profile. None means that Qt gets no matching colour space from here, and rgba8 then converts the
// pixels to sRGB instead of tagging them.
std::optional<QColorSpace> qtColourSpace(const platform::ColourSpace& colour) {
    if (!colour.icc.empty()) {
        QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(colour.icc.data()),
                                                                   qsizetype(colour.icc.size())));
        if (space.isValid()) return space;
        return std::nullopt;
    }
    if (colour.cicp) {
        const platform::Cicp& c = *colour.cicp;
        if (c.transfer == 13 && c.primaries == 12) return QColorSpace(QColorSpace::DisplayP3);
        if (c.transfer == 13 && (c.primaries == 1 || c.primaries == 2)) return QColorSpace(QColorSpace::SRgb);
        return std::nullopt;
    }
    return QColorSpace(QColorSpace::SRgb);  // untagged pixels are drawn as sRGB
}

// The common crop, 8-bit RGB with or without straight alpha, laid out as premultiplied RGBA in one
// tight pass; none for every other layout, which the image layer's general converter handles.
std::optional<platform::PixelMemory> fastRgba8(const platform::Bitmap& b) {
    const bool opaque = b.components == 3 && b.alpha == platform::AlphaKind::none;
    const bool straight = b.components == 4 && b.alpha == platform::AlphaKind::straight;
    if (b.bitsPerComponent != 8 || b.isFloat || !(opaque || straight)) return std::nullopt;
    // Rows are packed without padding, which is the stride of width times 4 that rgba8 gives to
    // adopt. The width is widened first so that the product isn't computed in int.
    const size_t rowBytes = size_t(b.width) * 4;
    platform::PixelMemory out(rowBytes * size_t(b.height));
    for (int y = 0; y < b.height; ++y) {
        const uint8_t* in = b.row(y);
        uint8_t* o = out.data() + rowBytes * size_t(y);
        if (opaque) {
            for (int x = 0; x < b.width; ++x, in += 3, o += 4) {
                o[0] = in[0];
                o[1] = in[1];
                o[2] = in[2];
                o[3] = 255;
            }
        } else {
            for (int x = 0; x < b.width; ++x, in += 4, o += 4) {
                const unsigned a = in[3];
                // Adding 127 before the division rounds to the nearest value: a sample of 200 at
                // alpha 128 gives 25727 / 255 = 100. Full alpha leaves a sample unchanged and zero
                // alpha makes it 0, so the result stays within a byte.
                for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((in[c] * a + 127) / 255);
                o[3] = static_cast<uint8_t>(a);
            }
        }
    }
    return out;
}

// Size, stride and data pointer are taken out before the pixels are moved into the image. RGB32
// ignores the fourth byte of each pixel, so the page is drawn opaque.
std::optional<QImage> pageImage(platform::PageRaster raster) {
    const int w = raster.width, h = raster.height;
    const qsizetype stride = qsizetype(raster.bytesPerRow);
    uint8_t* data = raster.pixels.data();
    QImage image = adopt(std::move(raster.pixels), data, w, h, stride, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

}  // namespace

// The first call creates the renderer and starts its thread; the destructor joins that thread when
// the program's static objects are destroyed.
PreviewRenderer& PreviewRenderer::shared() {
    static PreviewRenderer renderer;
    return renderer;
}

// The thread starts inside this initialiser and uses the other members at once. It is declared
// last in the class, so the mutex, the condition, the queue and the stop flag are already
// initialised; keep it last.
PreviewRenderer::PreviewRenderer() : thread_([this] { loop(); }) {}

// Waiting work is discarded without running, so its callbacks don't come. A piece already running
// is finished first, because join waits for it.
PreviewRenderer::~PreviewRenderer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void PreviewRenderer::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void PreviewRenderer::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested under the lock, so a spurious wake-up goes back to sleep and
            // work posted before the wait began is still noticed. Stopping is looked at before the
            // queue.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the lock released, so post doesn't have to wait for a long decode. The work
        // must handle its own exceptions, since one that leaves a thread's function ends the
        // program.
        work();
    }
}

// The queued connection makes the callback run later, from the event loop of the application
// object's thread. With no application object the callback is dropped.
void PreviewRenderer::deliver(std::function<void()> onMain) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(onMain), Qt::QueuedConnection);
}

// The pair, the rectangle and the flag are copied into the work, so the caller's own may go away
// meanwhile. A side that fails reaches done as none; if the flag is set at delivery, done isn't
// called at all.
void PreviewRenderer::requestCrops(const ComparisonPair& pair, const RectD& rect, CancelFlag cancel,
                                   std::function<void(std::optional<CropPair>)> done) {
    request<std::optional<CropPair>>([pair, rect, cancel] { return crops(pair, rect, cancel); }, std::move(done), cancel);
}

std::optional<CropPair> PreviewRenderer::crops(const ComparisonPair& pair, const RectD& rect, const CancelFlag& cancel) {
    // A null flag is allowed and means the request can't be cancelled.
    auto cancelled = [&] { return cancel && cancel->load(); };
    if (cancelled()) return std::nullopt;
    const SizeD whole = pair.pixelSize();
    // The rectangle is in the pair's coordinates, while each source expects its own upright
    // pixels, so it is mapped separately for each side from the pair's size to that side's size.
    std::optional<QImage> original = pair.originalSource.crop(Loupe::rect(rect, whole, pair.originalSource.orientedSize()));
    if (!original || cancelled()) return std::nullopt;
    std::optional<QImage> compressed =
        pair.compressedSource.crop(Loupe::rect(rect, whole, pair.compressedSource.orientedSize()));
    if (!compressed) return std::nullopt;
    return CropPair{std::move(*original), std::move(*compressed)};
}

// The number of pages that all the files have: counts of 5 and 3 give 3. A file that can't be
// opened counts as 0 and so brings the result to 0, as does an empty list. The starting value of
// -1 marks that no file has been counted yet.
int PreviewRenderer::pdfPageCount(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return 0;
    int fewest = -1;
    for (const auto& path : paths) {
        std::optional<platform::PopplerDocument> doc = platform::PopplerDocument::open(path);
        const int n = doc ? doc->pageCount() : 0;
        fewest = fewest < 0 ? n : std::min(fewest, n);
    }
    return std::max(fewest, 0);
}

std::optional<SizeD> PreviewRenderer::pdfPageSize(const std::filesystem::path& path, int index, int limit) {
    std::optional<platform::PopplerDocument> doc = platform::PopplerDocument::open(path);
    if (!doc) return std::nullopt;
    std::optional<platform::PopplerPage> page = doc->page(index);
    if (!page) return std::nullopt;
    const platform::PageSize points = page->size();
    // Written as negated comparisons so that a NaN size is refused too, along with zero and
    // negative ones.
    if (!(points.width > 0) || !(points.height > 0)) return std::nullopt;
    // The longer side is scaled to the limit, up or down: a page of 600 by 800 points with a limit
    // of 2400 has scale 3 and becomes 1800 by 2400. Sides are rounded down but kept at 1 or more,
    // so a very narrow page still has a width.
    const double scale = limit / std::max(points.width, points.height);
    return SizeD{std::max(std::floor(points.width * scale), 1.0), std::max(std::floor(points.height * scale), 1.0)};
}

std::optional<QImage> PreviewRenderer::renderPdfPage(const std::filesystem::path& path, int index, SizeD target) {
    const std::optional<SizeD> s = pdfPageSize(path, index, PreviewComparison::pdfPageLongEdge);
    if (!s) return std::nullopt;
    // The smaller ratio keeps the whole page inside the target, and the 1.0 prevents enlargement.
    // A page of 1800 by 2400 in a target of 900 by 900 gets k = 0.375 and becomes 675 by 900.
    const double k = std::min({target.width / s->width, target.height / s->height, 1.0});
    const SizeD fitted{std::max(std::floor(s->width * k), 1.0), std::max(std::floor(s->height * k), 1.0)};
    return renderPdfPage(path, index, RectD{0, 0, fitted.width, fitted.height}, fitted);
}

std::optional<QImage> PreviewRenderer::renderPdfPage(const std::filesystem::path& path, int index, const RectD& rect,
                                                     SizeD size) {
    const RectD r = rect.integral();
    if (r.isEmpty() || !(size.width > 0) || !(size.height > 0)) return std::nullopt;
    // The loupe asks for a few viewports of a 2400-pixel page; a rectangle above the image layer's
    // own ceiling is refused before any raster is made.
    if (r.width * r.height > double(platform::kMaxDecodePixels)) return std::nullopt;
    std::optional<platform::PopplerDocument> doc = platform::PopplerDocument::open(path);
    if (!doc) return std::nullopt;
    std::optional<platform::PopplerPage> page = doc->page(index);
    if (!page) return std::nullopt;
    std::optional<platform::PageRaster> raster =
        page->render(int(r.x), int(r.y), int(r.width), int(r.height), size.width, size.height);
    if (!raster) return std::nullopt;
    return pageImage(std::move(*raster));
}

// Tries the cheapest route first: the tight loop, then the general converter keeping the bitmap's
// own colour space, then a conversion to sRGB. The image is tagged with whichever space its pixels
// ended up in.
std::optional<QImage> PreviewRenderer::rgba8(const platform::Bitmap& bitmap) {
    if (bitmap.width < 1 || bitmap.height < 1 || !bitmap.colour) return std::nullopt;
    const platform::PixelFormat format{4, platform::AlphaKind::premultiplied, 8};
    const qsizetype stride = qsizetype(bitmap.width) * 4;
    auto wrap = [&](platform::PixelMemory pixels, const QColorSpace& space) -> std::optional<QImage> {
        uint8_t* data = pixels.data();
        QImage image = adopt(std::move(pixels), data, bitmap.width, bitmap.height, stride,
                             QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull()) return std::nullopt;
        image.setColorSpace(space);
        return image;
    };
    try {
        if (bitmap.colour->sampleModel() == platform::ColourModel::rgb) {
            if (std::optional<QColorSpace> own = qtColourSpace(*bitmap.colour)) {
                if (std::optional<platform::PixelMemory> fast = fastRgba8(bitmap)) return wrap(std::move(*fast), *own);
                if (std::optional<platform::PixelMemory> same = platform::convertPixels(bitmap, format, nullptr))
                    return wrap(std::move(*same), *own);
            }
        }
        // Reached by models other than RGB, and by RGB whose colour space Qt wasn't given or whose
        // first conversion failed.
        const platform::ColourSpace srgb = platform::ColourSpace::sRGB();
        std::optional<platform::PixelMemory> converted = platform::convertPixels(bitmap, format, &srgb);
        if (!converted) return std::nullopt;
        return wrap(std::move(*converted), QColorSpace(QColorSpace::SRgb));
    } catch (const std::exception&) {
        // An exception, such as a failed allocation of the pixel buffer, becomes none like the
        // other failures.
        return std::nullopt;
    }
}

std::optional<QImage> PreviewRenderer::oriented(const QImage& image, int orientation) {
    // The transform below is told 4 bytes per pixel, so images of another depth are refused.
    if (image.isNull() || image.depth() != 32) return std::nullopt;
    if (orientation < 2 || orientation > 8) return image;
    // Orientations 5 to 8 exchange the sides: 300 by 200 pixels at orientation 6 become 200 by
    // 300. Values 2 to 4 keep the size.
    const bool swap = orientation >= 5;
    QImage out(swap ? image.height() : image.width(), swap ? image.width() : image.height(), image.format());
    if (out.isNull()) return std::nullopt;
    out.setColorSpace(image.colorSpace());
    // constBits avoids the deep copy that bits would make of a shared image. The cast is needed
    // only because the same view type serves for source and destination.
    const platform::PixelView src{const_cast<uint8_t*>(image.constBits()), image.width(), image.height(),
                                  size_t(image.bytesPerLine())};
    const platform::PixelView dst{out.bits(), out.width(), out.height(), size_t(out.bytesPerLine())};
    platform::orient(src, dst, 4, orientation);
    return out;
}

std::optional<QImage> PreviewRenderer::thumbnail(const std::filesystem::path& path, int maxPixelSize) {
    std::optional<platform::ImageSource> source = platform::ImageSource::open(path);
    if (!source) return std::nullopt;
    std::optional<platform::Bitmap> thumb = source->createThumbnail(maxPixelSize);
    if (!thumb || thumb->width < 1) return std::nullopt;
    // Read before the pixels are moved into the image, which wraps them as straight-alpha RGBA.
    uint8_t* data = thumb->pixels.data();
    const int w = thumb->width, h = thumb->height;
    const qsizetype stride = qsizetype(thumb->bytesPerRow);
    const bool opaque = thumb->alpha == platform::AlphaKind::none;
    QImage image = adopt(std::move(thumb->pixels), data, w, h, stride, QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    // In the raster engine's own layout, made here off the main thread: a straight-alpha picture would
    // be converted again on every paint of the sheet, tens of milliseconds for a 2600-pixel pair.
    image = image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

}  // namespace zendry
