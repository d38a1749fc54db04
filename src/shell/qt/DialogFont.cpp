/*
 * Gives a dialog its font at the fixed point size and measures that same font, so the returned
 * units match the text it draws.
 */
#include "shell/qt/DialogFont.h"

#include <QFont>
#include <QFontMetrics>

namespace sevrin {

DialogUnits DialogFont::Apply(QWidget& dialog) {
    QFont font = dialog.font();
    font.setPointSize(kPointSize);
    dialog.setFont(font);
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits(DialogUnits::AverageCharWidth(alphabet), metrics.height());
}

}  // namespace sevrin
