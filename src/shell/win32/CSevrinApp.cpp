#include "shell/win32/CSevrinApp.h"

#include <windows.h>
#include <commctrl.h>

#include <utility>

#include "base/Log.h"
#include "base/WideText.h"
#include "shell/win32/CSevrinDlg.h"

namespace sevrin {

CSevrinApp::CSevrinApp() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    if (!::InitCommonControlsEx(&controls)) {
        Log::Err("InitCommonControlsEx failed: error " + std::to_string(::GetLastError()));
    }
}

void CSevrinApp::LookUpOtherCopy() {
    // Finds nothing of ours (the caption differs); then both calls act on
    // no window and fail quietly.
    HWND other = ::FindWindowW(nullptr, Utf8ToWide(kOtherCopyWindow).c_str());
    ::ShowWindow(other, SW_HIDE);
    ::SetForegroundWindow(other);
    // The user started the program to see its window: show the running one.
    // This process was just started by the user, so the system lets it hand
    // the foreground on. Dialog class only: no other program's window.
    HWND running = ::FindWindowW(L"#32770", Utf8ToWide(kStatusWindowCaption).c_str());
    if (running == nullptr) return;
    if (::IsIconic(running)) ::ShowWindow(running, SW_RESTORE);
    ::SetForegroundWindow(running);
}

int CSevrinApp::Run(MainProcessOptions options, StatusWindowOptions window) {
    CSevrinDlg dialog(::GetModuleHandleW(nullptr), std::move(options), std::move(window));
    return dialog.Run();
}

int CSevrinApp::ReportBridgeRunningElsewhere(const std::string& text) {
    const int answer = ::MessageBoxW(nullptr, Utf8ToWide(text).c_str(), L"Sevrin",
                                     MB_OK | MB_ICONINFORMATION);
    if (answer == 0) {
        Log::Err("cannot show the message box \"" + text + "\": error " +
                 std::to_string(::GetLastError()));
    }
    return 0;
}

}  // namespace sevrin
