#pragma once

#include <QDialog>

#include "base/Version.h"

namespace sevrin {

// The About box: the icon, the program's name and version, and one button.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "About DravixForCreativeGolf";
    static constexpr const char* kVersionLine = "Sevrin，" SEVRIN_VERSION " 版";
    static constexpr const char* kSecondLine = "Dravix launch monitor bridge";
    static constexpr const char* kConfirm = "Confirm";

    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace sevrin
