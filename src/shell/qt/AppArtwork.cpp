#include "shell/qt/AppArtwork.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <utility>

namespace sevrin {
namespace {

QPixmap Render(const QString& resource, QSize size, qreal ratio) {
    // Drawn into an image in the raster engine's own format, so that making
    // the pixmap needs no conversion.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
}

}  // namespace

QIcon AppArtwork::Icon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 72, 96, 128, 256}) {
        icon.addPixmap(Render(QStringLiteral(":/sevrin/sevrin.svg"), QSize(side, side), 1.0));
    }
    return icon;
}

QPixmap AppArtwork::Logo(qreal devicePixelRatio) {
    return Render(QStringLiteral(":/sevrin/logo.svg"), LogoSize(), devicePixelRatio);
}

}  // namespace sevrin
