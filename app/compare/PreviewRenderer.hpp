#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/compare/ComparisonPair.hpp"
#include "core/presentation/Loupe.hpp"

namespace zendry {

namespace platform {
struct Bitmap;
}

// Set from the main thread to give up a request; read before each decode and again before a
// result is delivered.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
CancelFlag makeCancelFlag();

struct CropPair {
    QImage original;
    QImage compressed;
};

// Decodes crops, counts and renders PDF pages, one request at a time on a thread of its own, so the
// window never waits for a decode. The static operations keep no state and may run anywhere, except
// that PDF work stays on the renderer's thread (poppler objects belong to the thread that made them).
class PreviewRenderer {
public:
    static PreviewRenderer& shared();
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Runs `work` on the renderer's thread, after every request before it.
    void post(std::function<void()> work);
    // Runs `work` on the renderer's thread, then `done` with its result on the main thread, unless
    // the flag was set by then.
    template <typename T>
    void request(std::function<T()> work, std::function<void(T)> done, CancelFlag cancel) {
        post([work = std::move(work), done = std::move(done), cancel]() mutable {
            if (cancel && cancel->load()) return;
            T result = work();
            deliver([result = std::move(result), done = std::move(done), cancel]() mutable {
                if (!cancel || !cancel->load()) done(std::move(result));
            });
        });
    }
    // Both crops of one rectangle of the pair's upright pixel coordinates, decoded on the renderer's
    // thread and handed to `done` on the main thread; none when either side fails or the flag is set.
    void requestCrops(const ComparisonPair& pair, const RectD& rect, CancelFlag cancel,
                      std::function<void(std::optional<CropPair>)> done);

    // Both crops or none; gives up before each decode once the flag is set.
    static std::optional<CropPair> crops(const ComparisonPair& pair, const RectD& rect, const CancelFlag& cancel);
    static int pdfPageCount(const std::vector<std::filesystem::path>& paths);
    static std::optional<SizeD> pdfPageSize(const std::filesystem::path& path, int index, int limit);
    static std::optional<QImage> renderPdfPage(const std::filesystem::path& path, int index, SizeD fitting);
    // The rectangle (pixels, from the top-left) of the page imagined at `size` pixels, on white.
    static std::optional<QImage> renderPdfPage(const std::filesystem::path& path, int index, const RectD& rect,
                                               SizeD size);
    // 8-bit premultiplied RGBA: an RGB bitmap keeps its colour space, other models become sRGB.
    static std::optional<QImage> rgba8(const platform::Bitmap& bitmap);
    // Turned upright for an EXIF orientation (1...8; anything else leaves it as it is).
    static std::optional<QImage> oriented(const QImage& image, int orientation);
    // Upright, sRGB, longer side at most maxPixelSize; for the preview pictures.
    static std::optional<QImage> thumbnail(const std::filesystem::path& path, int maxPixelSize);

private:
    PreviewRenderer();
    static void deliver(std::function<void()> onMain);
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zendry
