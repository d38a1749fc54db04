/*
 * Builds a small fixed-size modal box whose widgets all sit at hand-set positions, given in dialog
 * units and turned into pixels through the units that applying the dialog font returns. The font
 * therefore comes before any placing. Every widget is a child of the dialog and goes with it.
 */
#include "shell/qt/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "shell/qt/AppArtwork.h"
#include "shell/qt/DialogFont.h"

namespace sevrin {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromUtf8(kCaption));
    const DialogUnits units = DialogFont::Apply(*this);

    auto place = [&](QWidget* widget, int x, int y, int w, int h) {
        const PixelRect r = units.Rect(x, y, w, h);
        widget->setGeometry(r.x, r.y, r.width, r.height);
    };

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(AppArtwork::Icon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(icon, 14, 14, 20, 20);

    auto* version = new QLabel(QString::fromUtf8(kVersionLine), this);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setTextFormat(Qt::PlainText);
    place(version, 42, 14, 114, 8);

    auto* second = new QLabel(QString::fromUtf8(kSecondLine), this);
    second->setObjectName(QStringLiteral("secondLine"));
    second->setTextFormat(Qt::PlainText);
    place(second, 42, 26, 114, 8);

    auto* confirm = new QPushButton(QString::fromUtf8(kConfirm), this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setDefault(true);
    place(confirm, 113, 41, 50, 14);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);

    // The button ends at 113 + 50 = 163 across and 41 + 14 = 55 down, so 170 by 62 leaves 7 units
    // beyond it both ways.
    setFixedSize(units.X(170), units.Y(62));
}

}  // namespace sevrin
