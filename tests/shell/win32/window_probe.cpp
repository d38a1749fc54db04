// Reads and drives the Windows status window from outside, as the window
// tests under Wine need: it runs in the same Wine session and finds the
// window by its caption.
//
//   sevrin-window-probe text CAPTION ID         the text of control ID
//   sevrin-window-probe items CAPTION ID        the items of list box ID, one a line
//   sevrin-window-probe settext CAPTION ID TEXT sets the text of control ID
//   sevrin-window-probe fits CAPTION ID         1 when control ID is as tall as its text
//                                               needs at its width in the dialog font
//                                               (MS Shell Dlg, 9 points), else 0 and
//                                               both heights
//   sevrin-window-probe enabled CAPTION ID      1 or 0
//   sevrin-window-probe click CAPTION ID        clicks button ID
//   sevrin-window-probe choose CAPTION ID INDEX selects item INDEX of combo
//                                               box ID as a user would
//   sevrin-window-probe syscommand CAPTION N    posts system command N, as the
//                                               system menu does
//   sevrin-window-probe command CAPTION N       posts command N, as the
//                                               window's menu does
//   sevrin-window-probe endsession CAPTION      the logoff messages
//   sevrin-window-probe iconic CAPTION          1 when minimised, else 0
//   sevrin-window-probe decoy CAPTION           shows a window with CAPTION and
//                                               says "hidden" once it is hidden
//
// Texts are printed in UTF-8 on one line. Exit status: 0 done, 1 no such
// window or control, 2 bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/WideText.h"

namespace {

int Usage() {
    std::fputs(
        "usage: sevrin-window-probe text|items|fits|enabled|click CAPTION ID | choose CAPTION ID "
        "INDEX | settext CAPTION ID TEXT | "
        "syscommand|command CAPTION N | endsession|iconic|decoy CAPTION\n",
        stderr);
    return 2;
}

bool ParseNumber(const wchar_t* text, int& value) {
    wchar_t* end = nullptr;
    const long parsed = std::wcstol(text, &end, 0);
    if (end == text || *end != L'\0') return false;
    value = static_cast<int>(parsed);
    return true;
}

void Print(const std::wstring& text) {
    const std::string utf8 = sevrin::WideToUtf8(text) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

// Asked of the control itself: GetWindowText would read only the caption
// the system keeps for a window of another process, which a combo box's
// selected item never is.
std::wstring WindowText(HWND window) {
    const auto length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = ::SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// The height the text needs at the width, in the font the status window's
// dialog uses, measured here: a font handle of another process is no use.
int NeededHeight(const std::wstring& text, int width) {
    HDC dc = ::GetDC(nullptr);
    HFONT font =
        ::CreateFontW(-::MulDiv(9, ::GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE,
                      FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
    HGDIOBJ old = ::SelectObject(dc, font);
    RECT needed{0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::ReleaseDC(nullptr, dc);
    return needed.bottom - needed.top;
}

LRESULT CALLBACK DecoyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SHOWWINDOW && wParam == FALSE) {
        std::fputs("hidden\n", stdout);
        std::fflush(stdout);
        ::PostQuitMessage(0);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A visible top-level window with the given caption, until something hides
// it: then "hidden" on stdout and status 0.
int Decoy(const wchar_t* caption) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &DecoyProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SevrinWindowProbeDecoy";
    if (::RegisterClassW(&windowClass) == 0) return 1;
    HWND window = ::CreateWindowW(windowClass.lpszClassName, caption, WS_OVERLAPPEDWINDOW, 0, 0,
                                  200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) return 1;
    ::ShowWindow(window, SW_SHOW);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return Usage();
    const std::wstring command = argv[1];
    if (command == L"decoy" && argc == 3) return Decoy(argv[2]);
    HWND window = ::FindWindowW(nullptr, argv[2]);
    if (window == nullptr) {
        std::fprintf(stderr, "no window with the caption %s\n", sevrin::WideToUtf8(argv[2]).c_str());
        return 1;
    }
    if (command == L"endsession" && argc == 3) {
        // What the system sends every top-level window at logoff, in order;
        // the window's answer to the query must let the session end.
        if (::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == FALSE) {
            std::fputs("the window refused to let the session end\n", stderr);
            return 1;
        }
        ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        return 0;
    }
    if (command == L"iconic" && argc == 3) {
        Print(::IsIconic(window) ? L"1" : L"0");
        return 0;
    }
    if (argc < 4) return Usage();
    int id = 0;
    if (!ParseNumber(argv[3], id)) return Usage();

    if (command == L"syscommand" && argc == 4) {
        // Posted as the system menu posts it: the window may open a modal
        // box, which must not hold this program.
        if (!::PostMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0)) {
            std::fprintf(stderr, "cannot post system command %d\n", id);
            return 1;
        }
        return 0;
    }

    if (command == L"command" && argc == 4) {
        // What a menu item sends its window when the user picks it; posted,
        // as the menu does.
        if (!::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0)) {
            std::fprintf(stderr, "cannot post command %d\n", id);
            return 1;
        }
        return 0;
    }

    HWND control = ::GetDlgItem(window, id);
    if (control == nullptr) {
        std::fprintf(stderr, "no control %d in the window\n", id);
        return 1;
    }
    if (command == L"text" && argc == 4) {
        Print(WindowText(control));
        return 0;
    }
    if (command == L"items" && argc == 4) {
        const auto count = ::SendMessageW(control, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const auto length = ::SendMessageW(control, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
            const auto copied = ::SendMessageW(control, LB_GETTEXT, static_cast<WPARAM>(i),
                                               reinterpret_cast<LPARAM>(item.data()));
            item.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
            Print(item);
        }
        return 0;
    }
    if (command == L"settext" && argc == 5) {
        if (!::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]))) {
            std::fprintf(stderr, "cannot set the text of control %d\n", id);
            return 1;
        }
        return 0;
    }
    if (command == L"fits" && argc == 4) {
        RECT client;
        ::GetClientRect(control, &client);
        const int needed = NeededHeight(WindowText(control), client.right);
        const int has = client.bottom;
        Print(has >= needed ? L"1"
                            : L"0 (" + std::to_wstring(has) + L" high, needs " +
                                  std::to_wstring(needed) + L")");
        return 0;
    }
    if (command == L"click" && argc == 4) {
        // Posted: the button may end a modal box, which must not hold this
        // program.
        if (!::PostMessageW(control, BM_CLICK, 0, 0)) {
            std::fprintf(stderr, "cannot click control %d\n", id);
            return 1;
        }
        return 0;
    }
    if (command == L"enabled" && argc == 4) {
        Print(::IsWindowEnabled(control) ? L"1" : L"0");
        return 0;
    }
    if (command == L"choose" && argc == 5) {
        int index = 0;
        if (!ParseNumber(argv[4], index)) return Usage();
        if (::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) {
            std::fprintf(stderr, "combo box %d has no item %d\n", id, index);
            return 1;
        }
        // What the combo box sends its dialog when the user picks an item.
        ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(control));
        return 0;
    }
    return Usage();
}
