#pragma once

#include <windows.h>

namespace sevrin {

// The About box (dialog 100): the icon, the program's name and version,
// and one button; its OK button and Esc close it.
class CAboutDlg {
public:
    // Modal to owner; returns when the box is closed.
    static void Show(HINSTANCE instance, HWND owner);

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace sevrin
