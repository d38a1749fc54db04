#include "shell/qt/AppArtwork.h"

#include <QPainter>
#include <QSvgRenderer>

namespace sevrin {
namespace {

QPixmap Render(const QString& resource, QSize size, qreal ratio) {
    QSvgRenderer renderer(resource);
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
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
