#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace sevrin {

// The program's pictures, drawn from the vector originals built into it.
class AppArtwork {
public:
    // Every size the desktop asks for: 16, 24, 32, 48, 64, 72, 96, 128, 256.
    static QIcon Icon();
    // The 230 x 58 logo of the status window, sharp at the given pixel ratio.
    static QPixmap Logo(qreal devicePixelRatio = 1.0);
    static QSize LogoSize() { return QSize(230, 58); }
};

}  // namespace sevrin
