/*
 * Registers the embedded images once per process and draws the logo at a requested width. The
 * first call to logoScaledToWidth decodes and premultiplies the logo and keeps the result, a
 * failed read included; each later call only paints that copy into a new pixmap.
 */
#include "view/ImageResources.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtGlobal>

#include <algorithm>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResourceTree()
{
    Q_INIT_RESOURCE(resources);
}

void loadImageResources()
{
    // A function-local static is initialised once, so the comma expression runs the registration
    // on the first call only.
    static const bool loaded = (registerResourceTree(), true);
    (void)loaded;
}

namespace {

// The image with premultiplied alpha (the format a painter draws from),
// converted pixel by pixel in this thread.
QImage premultiplied(const QImage& image)
{
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied) {
        return image;
    }
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    const bool argb = image.format() == QImage::Format_ARGB32;
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qPremultiply(argb ? in[x] : image.pixel(x, y));
        }
    }
    return out;
}

} // namespace

QPixmap logoScaledToWidth(int width)
{
    loadImageResources();
    static const QImage logo = premultiplied(QImage(QStringLiteral(":/imgs/logo_with_name.png")));
    if (logo.isNull()) {
        return QPixmap();
    }
    const int w = std::max(1, width);
    // Keeps the aspect ratio, rounding down: a 400 by 100 logo at width 150 gets height 37. The
    // product is formed in qint64 so that it cannot overflow int.
    const int h
        = std::max(1, static_cast<int>(static_cast<qint64>(logo.height()) * w / logo.width()));
    QImage scaled(w, h, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(scaled.rect(), logo);
    }
    return QPixmap::fromImage(scaled);
}
