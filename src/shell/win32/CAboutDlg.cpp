/*
 * Shows a modal box from a dialog template and ends it on OK or Cancel, keeping no state between
 * calls.
 */
#include "shell/win32/CAboutDlg.h"

#include <string>

#include "base/Log.h"
#include "shell/win32/resources/resource.h"

namespace sevrin {

void CAboutDlg::Show(HINSTANCE instance, HWND owner) {
    if (::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, &CAboutDlg::Procedure,
                          0) == -1) {
        // -1 means the box never appeared; that is only logged, and the caller carries on.
        Log::Err("About box: cannot show dialog " + std::to_string(IDD_ABOUTBOX) + ": error " +
                 std::to_string(::GetLastError()));
    }
}

INT_PTR CALLBACK CAboutDlg::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            // The dialog manager turns Esc into IDCANCEL, so both ways out end here.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                ::EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace sevrin
