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
}

int CSevrinApp::Run(MainProcessOptions options, StatusWindowOptions window) {
    CSevrinDlg dialog(::GetModuleHandleW(nullptr), std::move(options), std::move(window));
    return dialog.Run();
}

int CSevrinApp::ReportBridgeRunningElsewhere() {
    const int answer = ::MessageBoxW(nullptr, Utf8ToWide(kBridgeRunningElsewhereText).c_str(),
                                     L"Sevrin", MB_OK | MB_ICONINFORMATION);
    if (answer == 0) {
        Log::Err(std::string("cannot show the message box \"") + kBridgeRunningElsewhereText +
                 "\": error " + std::to_string(::GetLastError()));
    }
    return 0;
}

}  // namespace sevrin
