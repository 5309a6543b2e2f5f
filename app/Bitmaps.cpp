/*
 * Loads an XPM bitmap from resources, scales it to a square of the given size and makes one colour
 * transparent through a mask. The transparent colour is given by the caller or taken from the
 * top-left pixel.
 */
#include "app/Bitmaps.h"

#include <QBitmap>
#include <QImage>
#include <QString>

namespace {

QImage loadImage(const std::string& name, int size) {
    QImage image(QStringLiteral(":/bitmaps/%1.xpm").arg(QString::fromStdString(name)));
    if (image.isNull())
        return image;
    // Nearest-pixel scaling that ignores the aspect ratio: a 32x16 image asked for at 16 becomes
    // 16x16.
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // ARGB32 gives the mask creation and the corner-pixel read below a known pixel format.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QPixmap masked(const QImage& image, const QColor& transparent) {
    QPixmap pixmap = QPixmap::fromImage(image);
    // Pixels of exactly that colour are masked out; all other pixels stay visible.
    pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent.rgb(), Qt::MaskInColor)));
    return pixmap;
}

} // namespace

QPixmap loadMaskedBitmap(const std::string& name, int size, const QColor& transparent) {
    const QImage image = loadImage(name, size);
    return image.isNull() ? QPixmap() : masked(image, transparent);
}

QPixmap loadCornerMaskedBitmap(const std::string& name, int size) {
    const QImage image = loadImage(name, size);
    // The top-left pixel's colour is taken as the background to remove.
    return image.isNull() ? QPixmap() : masked(image, QColor::fromRgb(image.pixel(0, 0)));
}
