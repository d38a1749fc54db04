#pragma once

#include <QWidget>

#include "shell/DialogUnits.h"

namespace sevrin {

// The dialogs' font (the desktop's own face at 9 points) and the dialog
// units it defines.
class DialogFont {
public:
    static constexpr int kPointSize = 9;

    // Sets the font on the dialog and returns its units.
    static DialogUnits Apply(QWidget& dialog);
};

}  // namespace sevrin
