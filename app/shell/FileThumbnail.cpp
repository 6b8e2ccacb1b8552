#include "app/shell/FileThumbnail.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QUrl>

#include "app/shell/SymbolIcons.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageSource.hpp"

namespace zendry {

namespace {

// The freedesktop cache entry, used only when it names this file as it is now. Zendry never writes it.
QImage fromDesktopCache(const std::filesystem::path& file) {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
    QImageReader reader(cache + QStringLiteral("/thumbnails/normal/") + name + QStringLiteral(".png"), "png");
    if (!reader.canRead()) return {};
    const QFileInfo info(QString::fromStdString(file.string()));
    if (reader.text(QStringLiteral("Thumb::URI")).toUtf8() != uri) return {};
    if (reader.text(QStringLiteral("Thumb::MTime")) != QString::number(info.lastModified().toSecsSinceEpoch())) return {};
    return reader.read();
}

QImage fromImageLayer(const std::filesystem::path& file, int side) {
    auto source = platform::ImageSource::open(file);
    if (!source) return {};
    // The header first: a file that declares more pixels than the layer decodes keeps its symbol.
    const auto& properties = source->properties();
    if (!properties.pixelWidth || !properties.pixelHeight ||
        !platform::decodableSize(*properties.pixelWidth, *properties.pixelHeight))
        return {};
    auto bitmap = source->createThumbnail(side);
    if (!bitmap || bitmap->bitsPerComponent != 8 || bitmap->isFloat || bitmap->components != 4) return {};
    const QImage::Format format =
        bitmap->alpha == platform::AlphaKind::premultiplied ? QImage::Format_RGBA8888_Premultiplied
        : bitmap->alpha == platform::AlphaKind::skipped     ? QImage::Format_RGBX8888
                                                            : QImage::Format_RGBA8888;
    return QImage(bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->bytesPerRow),
                  format)
        .copy();
}

}  // namespace

FileThumbnail::FileThumbnail(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

QString FileThumbnail::symbol() const {
    return isPDF_ ? QStringLiteral("doc.richtext") : isVideo_ ? QStringLiteral("film") : QStringLiteral("photo");
}

int FileThumbnail::pixelSide() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return static_cast<int>(32 * (screen ? screen->devicePixelRatio() : 2.0));
}

QImage FileThumbnail::make(const std::filesystem::path& file, int side) {
    QImage cached = fromDesktopCache(file);
    if (!cached.isNull()) return cached;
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
    QThreadPool::globalInstance()->start([self, file, side, generation] {
        QImage image = make(file, side);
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
    painter.drawImage(target, image_);
}

}  // namespace zendry
