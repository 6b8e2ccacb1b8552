#include "app/shell/FileThumbnail.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/common/AppColors.hpp"
#include "app/common/SymbolIcons.hpp"
#include "core/pdf/PDFContentCheck.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageSource.hpp"
#include "platform/media/VideoReader.hpp"
#include "platform/pdf/PopplerDocument.hpp"

namespace zendry {

namespace {

// The freedesktop cache entry, used only when it names this file as it is now. Zendry never writes it.
QImage fromDesktopCache(const std::filesystem::path& file) {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
    QImageReader reader(cache + QStringLiteral("/thumbnails/normal/") + name + QStringLiteral(".png"), "png");
    // A normal entry is 128 pixels a side; anything much larger is no entry of that cache.
    const QSize size = reader.size();
    if (!reader.canRead() || size.width() > 512 || size.height() > 512) return {};
    // The keys hold a colon, which the reader's header-only text lookup cannot take: read, then compare.
    QImage image = reader.read();
    const QFileInfo info(QString::fromStdString(file.string()));
    if (image.text(QStringLiteral("Thumb::URI")).toUtf8() != uri) return {};
    if (image.text(QStringLiteral("Thumb::MTime")) != QString::number(info.lastModified().toSecsSinceEpoch())) return {};
    return image;
}

// Thumbnails have a pool of their own: fifty new rows never hold up the preview sheet's loads, and
// never take every core from the main thread and the workers.
QThreadPool& pool() {
    static QThreadPool* const own = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("thumbnails"));
        p->setMaxThreadCount(FileThumbnail::parallelism());
        return p;
    }();
    return *own;
}

// Full-size decodes take their turn one at a time: fifty large photos thumbnailed at once must not hold
// fifty full pictures in the application's memory. Reduced (DCT-scaled) decodes go side by side.
std::mutex& fullDecodeTurn() {
    static std::mutex turn;
    return turn;
}

QImage fromImageLayer(const std::filesystem::path& file, int side) {
    auto source = platform::ImageSource::open(file);
    if (!source) return {};
    // The header first: a file that declares more pixels than the layer decodes keeps its symbol.
    const auto& properties = source->properties();
    if (!properties.pixelWidth || !properties.pixelHeight ||
        !platform::decodableSize(*properties.pixelWidth, *properties.pixelHeight))
        return {};
    std::unique_lock turn(fullDecodeTurn(), std::defer_lock);
    if (source->thumbnailDecodesInFull(side)) turn.lock();
    auto bitmap = source->createThumbnail(side);
    if (turn.owns_lock()) turn.unlock();
    if (!bitmap || bitmap->bitsPerComponent != 8 || bitmap->isFloat || bitmap->components != 4) return {};
    const QImage::Format format =
        bitmap->alpha == platform::AlphaKind::premultiplied ? QImage::Format_RGBA8888_Premultiplied
        : bitmap->alpha == platform::AlphaKind::skipped     ? QImage::Format_RGBX8888
                                                            : QImage::Format_RGBA8888;
    return QImage(bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->bytesPerRow),
                  format)
        .copy();
}

// A picture of width × height fitted into side × side, never enlarged, at least one pixel a side.
QSize fitted(double width, double height, int side) {
    if (!(width > 0) || !(height > 0)) return {};
    const double scale = std::min(1.0, side / std::max(width, height));
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// Page 0 drawn at the thumbnail's size only: no full-size raster is ever made.
QImage fromPdf(const std::filesystem::path& file, int side) {
    // The user's file, not yet checked by the worker: no drawing of content past the walk's budget.
    if (!pdfcontentcheck::documentFits(file)) return {};
    const auto document = platform::PopplerDocument::open(file);
    if (!document) return {};
    const auto page = document->page(0);
    if (!page) return {};
    const platform::PageSize points = page->size();
    const QSize size = fitted(points.width, points.height, side);
    if (size.isEmpty()) return {};
    const auto raster = page->render(0, 0, size.width(), size.height(), size.width(), size.height());
    if (!raster) return {};
    return QImage(raster->pixels.data(), raster->width, raster->height, static_cast<qsizetype>(raster->bytesPerRow),
                  QImage::Format_RGB32)
        .copy();
}

// The first frame, turned as the file says and scaled straight to the thumbnail's size.
QImage fromVideo(const std::filesystem::path& file, int side) {
    try {
        std::lock_guard turn(fullDecodeTurn());
        platform::VideoReader reader(file);
        if (!reader.next()) return {};
        const QSize size = fitted(reader.width(), reader.height(), side);
        if (size.isEmpty()) return {};
        QImage image(size, QImage::Format_RGB32);
        reader.toRGB32(size.width(), size.height(), image.bits(), image.bytesPerLine());
        return image;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

FileThumbnail::FileThumbnail(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

QString FileThumbnail::symbol() const {
    return isPDF_ ? QStringLiteral("doc.richtext") : isVideo_ ? QStringLiteral("film") : QStringLiteral("photo");
}

int FileThumbnail::parallelism() { return std::max(1, QThread::idealThreadCount() / 2); }

int FileThumbnail::pixelSide() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return static_cast<int>(32 * (screen ? screen->devicePixelRatio() : 2.0));
}

QImage FileThumbnail::make(const std::filesystem::path& file, int side, bool isPDF, bool isVideo) {
    // The readers of PDFs and videos would wait forever on a pipe under such a name.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return {};
    QImage cached = fromDesktopCache(file);
    if (!cached.isNull()) return cached;
    if (isPDF) return fromPdf(file, side);
    if (isVideo) return fromVideo(file, side);
    return fromImageLayer(file, side);
}

void FileThumbnail::setFile(const std::filesystem::path& file, bool isPDF, bool isVideo) {
    isPDF_ = isPDF;
    isVideo_ = isVideo;
    if (file == file_) return;
    file_ = file;
    // The picture already shown stays until the new one is made.
    const quint64 generation = ++generation_;
    const int side = pixelSide();
    QPointer<FileThumbnail> self(this);
    pool().start([self, file, side, generation, isPDF, isVideo] {
        QImage image = make(file, side, isPDF, isVideo);
        if (image.isNull()) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, image = std::move(image)] {
                if (!self || self->generation_ != generation) return;
                self->image_ = image;
                self->update();
                emit self->pictureChanged();
            },
            Qt::QueuedConnection);
    });
    update();
}

void FileThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (image_.isNull()) {
        const QIcon icon = symbolicons::icon(symbol());
        icon.paint(&painter, rect().adjusted(4, 4, -4, -4), Qt::AlignCenter, QIcon::Disabled);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    if (image_.hasAlphaChannel()) {
        // A mostly transparent picture would look blank on the row: it lies on a checkerboard, as editors show it.
        const bool dark = appcolors::isDark();
        painter.fillRect(target, dark ? QColor(0x55, 0x55, 0x55) : QColor(0xff, 0xff, 0xff));
        const QColor square = dark ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xd6, 0xd6, 0xd6);
        painter.save();
        painter.setClipRect(target, Qt::IntersectClip);
        constexpr int cell = 4;
        for (int y = 0; y < height(); y += cell)
            for (int x = (y / cell) % 2 * cell; x < width(); x += 2 * cell) painter.fillRect(x, y, cell, cell, square);
        painter.restore();
    }
    painter.drawImage(target, image_);
}

}  // namespace zendry
