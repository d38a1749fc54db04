/*
 * Runs the status window as a modeless dialog with its own message loop and keeps it in step with
 * the bridge behind the model. Run creates the dialog, whose WM_INITDIALOG fills the controls and
 * starts the bridge. After that each wake arrives as a posted message and leads to ShowStatus,
 * which takes a status, rewrites the texts and lays out the rows. The user's choices go through
 * OnCommand to the model. Closing goes through End, which stops the bridge before it destroys the
 * window; WM_DESTROY then posts the quit message that ends the loop.
 */
#include "shell/win32/CSevrinDlg.h"

#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/WideText.h"
#include "config/SenderKind.h"
#include "history/ClubCodes.h"
#include "platform/Elevation.h"
#include "shell/ElevatedRestart.h"
#include "shell/StatusTexts.h"
#include "shell/win32/CAboutDlg.h"
#include "shell/win32/COutputsDlg.h"
#include "shell/win32/resources/resource.h"

namespace sevrin {
namespace {

// These two texts name the action in the log line that Open writes when nothing could be opened.
constexpr const char* kOpenLogFolderItem = "Open log folder";
constexpr const char* kOpenSettingsFileItem = "Open settings file";

// Loads the icon at the size the two system metrics give, so the big and the small one each get a
// fitting image. A failure is logged and gives null, which later code has to expect. The icon is
// not a shared one, so whoever holds it must destroy it.
HICON LoadAppIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    const int width = ::GetSystemMetrics(widthMetric);
    const int height = ::GetSystemMetrics(heightMetric);
    auto* icon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                 IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
    if (icon == nullptr) {
        Log::Err("status window: cannot load icon " + std::to_string(IDR_MAINFRAME) + " at " +
                 std::to_string(width) + "x" + std::to_string(height) + ": error " +
                 std::to_string(::GetLastError()));
    }
    return icon;
}

}  // namespace

CSevrinDlg::CSevrinDlg(HINSTANCE instance, MainProcessOptions options, StatusWindowOptions window)
    : m_instance(instance),
      m_model(std::move(options), std::move(window)),
      m_icon(LoadAppIcon(instance, SM_CXICON, SM_CYICON)),
      m_smallIcon(LoadAppIcon(instance, SM_CXSMICON, SM_CYSMICON)) {}

// Covers a window that is still open as well as one that End has closed. StopBridge may therefore
// run a second time and must bear that. The window goes before the icons, because it was given
// them with WM_SETICON and may still show them.
CSevrinDlg::~CSevrinDlg() {
    m_model.StopBridge();
    if (m_window != nullptr) ::DestroyWindow(m_window);
    if (m_icon != nullptr) ::DestroyIcon(m_icon);
    if (m_smallIcon != nullptr) ::DestroyIcon(m_smallIcon);
}

int CSevrinDlg::Run() {
    // WM_INITDIALOG is handled before this call returns, so the start of the bridge has already
    // been tried when the loop below begins.
    m_window = ::CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_SEVRIN_DIALOG), nullptr,
                                    &CSevrinDlg::Procedure, reinterpret_cast<LPARAM>(this));
    if (m_window == nullptr) {
        Log::Err("status window: cannot create dialog " + std::to_string(IDD_SEVRIN_DIALOG) +
                 ": error " + std::to_string(::GetLastError()));
        return 1;
    }
    MSG message;
    BOOL got;
    // GetMessage gives 0 for WM_QUIT and -1 for an error, so a plain test for non-zero would treat
    // an error as a message.
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            Log::Err("status window: GetMessage failed: error " +
                     std::to_string(::GetLastError()));
            End();
            return 1;
        }
        // Enter is dropped before IsDialogMessage can turn it into a press of the default button.
        if (SwallowsEnter(message)) continue;
        // WM_DESTROY sets m_window to null, yet the loop has to go on until it has read the quit
        // message.
        if (m_window != nullptr && ::IsDialogMessageW(m_window, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The message is WM_QUIT here, and its wParam is the 0 that WM_DESTROY gave to
    // PostQuitMessage.
    return static_cast<int>(message.wParam);
}

// True for an Enter key press meant for this window or a control in it, unless the simulator's
// list is open. Modal boxes run their own message loops, so Enter still works in them.
bool CSevrinDlg::SwallowsEnter(const MSG& message) const {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
    if (m_window == nullptr) return false;
    if (message.hwnd != m_window && !::IsChild(m_window, message.hwnd)) return false;
    // An open drop-down list closes on Enter, taking the highlighted choice.
    HWND choice = ::GetDlgItem(m_window, IDC_SIMULATOR_CHOICE);
    return ::SendMessageW(choice, CB_GETDROPPEDSTATE, 0, 0) == 0;
}

INT_PTR CALLBACK CSevrinDlg::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* self = reinterpret_cast<CSevrinDlg*>(lParam);
        // Set before Handle runs, because OnInitDialog finds its controls through m_window.
        self->m_window = dialog;
    }
    auto* self = reinterpret_cast<CSevrinDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages that come before WM_INITDIALOG find no stored object and are left to the system.
    if (self == nullptr) return FALSE;
    return self->Handle(message, wParam, lParam);
}

// TRUE means the message was dealt with, FALSE lets the dialog manager do its usual work. A result
// the sender needs is stored under DWLP_MSGRESULT; WM_QUERYDRAGICON is one of the few messages
// whose result is the return value itself.
INT_PTR CSevrinDlg::Handle(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            // The system gives the focus to the first control that takes it.
            return TRUE;
        case WM_TIMER:
            if (wParam != kStatusTimer) return FALSE;
            // The tick renews the state line only; the other rows are renewed by kStatusChanged.
            SetText(IDC_STATUS_TEXT, m_model.Refresh());
            return TRUE;
        case kStatusChanged:
            ShowStatus();
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            return OnSysCommand(wParam) ? TRUE : FALSE;
        case WM_PAINT:
            return OnPaint() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_icon);
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) LayoutRows();
            // FALSE lets the system do its own part of the size change too.
            return FALSE;
        case WM_CLOSE:
            End();
            return TRUE;
        case WM_QUERYENDSESSION:
            // Nothing to save: the session may end.
            ::SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_ENDSESSION:
            // The process is ended after this returns: the bridge stops in
            // order now, so the temporary host address does not stay behind.
            if (wParam != FALSE) {
                ::KillTimer(m_window, kStatusTimer);
                m_model.StopBridge();
                // The window can still be on screen for a moment without its bridge, so the button
                // that needs the bridge is switched off.
                EnableTestShot(false);
            }
            ::SetWindowLongPtrW(m_window, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_DESTROY:
            // From here on End, ShowStatus and LayoutRows return at once, and the destructor does
            // not destroy the window a second time.
            m_window = nullptr;
            ::PostQuitMessage(0);
            return TRUE;
        default:
            break;
    }
    return FALSE;
}

// The order matters. The choices are filled before ShowStatus selects an entry in them, the
// last-shot box is measured before any row moves, and the wake is set before the bridge starts, so
// that an early change is not missed. The ShowStatus at the end fills the rows even if no wake has
// come.
void CSevrinDlg::OnInitDialog() {
    m_model.BeginInitialisation();
    SetText(IDC_STATUS_TEXT, m_model.StatusText());
    AddAboutItem();
    if (m_icon != nullptr) ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    if (m_smallIcon != nullptr) {
        ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    }
    HMENU menu = ::GetMenu(m_window);
    // An item with no path behind it is greyed out from the start.
    if (menu != nullptr) {
        ::EnableMenuItem(menu, ID_OPEN_LOG_FOLDER,
                         MF_BYCOMMAND | (m_model.LogFile().empty() ? MF_GRAYED : MF_ENABLED));
        ::EnableMenuItem(menu, ID_OPEN_SETTINGS_FILE,
                         MF_BYCOMMAND | (m_model.SettingsFile().empty() ? MF_GRAYED : MF_ENABLED));
    }
    FillSimulatorChoice();
    FillClubChoice();
    // The last-shot box's controls, as placed below its top.
    RECT box;
    HWND group = ::GetDlgItem(m_window, IDC_LAST_SHOT);
    ::GetWindowRect(group, &box);
    for (HWND child = ::GetWindow(m_window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT at;
        ::GetWindowRect(child, &at);
        // Whether a control belongs to the box is decided by its place alone: it must lie wholly
        // inside, in screen coordinates. With the box at 100, 200, a control at 110, 215 is kept
        // with the offset 10, 15. A control that reaches past the edge would not move with the
        // box.
        if (child == group || at.left < box.left || at.right > box.right || at.top < box.top ||
            at.bottom > box.bottom) {
            continue;
        }
        ::OffsetRect(&at, -box.left, -box.top);
        m_inBox.push_back({child, at});
    }
    // The bridge's threads never touch the window: the model's wake posts a
    // message, which this thread's loop hands to the window. Posting needs
    // no handle of ours that could be closed under a bridge thread, the
    // model sends at most one wake until the status is taken, so the queue
    // never fills, and the bridge is stopped before the window is destroyed.
    HWND window = m_window;
    // The function holds a copy of the handle and not this, so a bridge thread never reads
    // m_window while the window's own thread changes it.
    m_model.SetWake([window] { ::PostMessageW(window, kStatusChanged, 0, 0); });
    if (::SetTimer(m_window, kStatusTimer, static_cast<UINT>(m_model.RefreshMs()), nullptr) == 0) {
        Log::Err("status window: cannot start the " + std::to_string(m_model.RefreshMs()) +
                 " ms status timer: error " + std::to_string(::GetLastError()));
    }
    // An exception must not unwind through the system's dialog code, which
    // runs this: it is told here and the window stays, showing no device.
    std::string failure;
    try {
        m_model.StartBridge();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    // The message box runs its own loop, so timer ticks and status messages may be handled while
    // it is open.
    if (!failure.empty()) {
        const std::string line = "cannot start the bridge: " + failure;
        Log::Err(line);
        ::MessageBoxW(m_window, Utf8ToWide(line).c_str(), L"Sevrin", MB_OK | MB_ICONERROR);
    }
    ShowStatus();
}

// Adds the About item to the window's system menu. A choice there arrives as WM_SYSCOMMAND, not
// WM_COMMAND, and is answered in OnSysCommand.
void CSevrinDlg::AddAboutItem() {
    HMENU system = ::GetSystemMenu(m_window, FALSE);
    if (system == nullptr) return;
    wchar_t text[256];
    // The text is loaded before anything is appended, so a failure leaves no lone separator in the
    // menu.
    if (::LoadStringW(m_instance, IDS_ABOUTBOX, text, 256) <= 0) return;
    ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(system, MF_STRING, IDM_ABOUTBOX, text);
}

// Each entry carries its kind as item data. ShowStatus and OnCommand go by that value, so the
// order of the names in the box does not matter.
void CSevrinDlg::FillSimulatorChoice() {
    HWND choice = ::GetDlgItem(m_window, IDC_SIMULATOR_CHOICE);
    for (SenderKind kind : kAllSenderKinds) {
        const LRESULT at = ::SendMessageW(choice, CB_ADDSTRING, 0,
                                          reinterpret_cast<LPARAM>(
                                              Utf8ToWide(SenderKindDisplayName(kind)).c_str()));
        if (at >= 0) ::SendMessageW(choice, CB_SETITEMDATA, static_cast<WPARAM>(at), kind);
    }
}

// Item data 0 marks the entry for no club, and i + 1 marks club i of the bag, so the bag's first
// club has 1. OnCommand and ShowClubChoice rely on the same numbering.
void CSevrinDlg::FillClubChoice() {
    HWND choice = ::GetDlgItem(m_window, IDC_CLUB_CHOICE);
    const auto add = [choice](const std::string& name, LPARAM data) {
        const LRESULT at = ::SendMessageW(choice, CB_ADDSTRING, 0,
                                          reinterpret_cast<LPARAM>(Utf8ToWide(name).c_str()));
        if (at >= 0) ::SendMessageW(choice, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    };
    add(ClubCodes::Name(""), 0);
    const std::vector<std::string>& bag = ClubCodes::Bag();
    for (std::size_t i = 0; i < bag.size(); ++i) add(ClubCodes::Name(bag[i]), static_cast<LPARAM>(i + 1));
}

void CSevrinDlg::ShowClubChoice() {
    HWND choice = ::GetDlgItem(m_window, IDC_CLUB_CHOICE);
    const int wanted = ClubCodes::BagOrder(m_model.PickedClub().club);
    // The same numbering as in FillClubChoice: place 2 in the bag looks for the data 3, and a club
    // that is not in the bag looks for 0.
    const LPARAM data = wanted == ClubCodes::kNotInBag ? 0 : wanted + 1;
    const LRESULT count = ::SendMessageW(choice, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (::SendMessageW(choice, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
            // This runs with every status, so a selection that is already right is left alone.
            if (::SendMessageW(choice, CB_GETCURSEL, 0, 0) != i) {
                ::SendMessageW(choice, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            return;
        }
    }
}

void CSevrinDlg::ShowStatus() {
    if (m_window == nullptr) return;
    // Taken once and turned into texts once, so the rows below show the same moment.
    const BridgeStatus status = m_model.TakeStatus();
    const StatusTexts texts = StatusTexts::From(status);
    HWND choice = ::GetDlgItem(m_window, IDC_SIMULATOR_CHOICE);
    // Setting the selection sends no notification: only a choice by the
    // user switches the simulator.
    const LRESULT count = ::SendMessageW(choice, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // If no entry carries this kind, the selection stays as it was.
        if (::SendMessageW(choice, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == status.simulator) {
            if (::SendMessageW(choice, CB_GETCURSEL, 0, 0) != i) {
                ::SendMessageW(choice, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            break;
        }
    }
    SetText(IDC_DEVICE_NETWORK, texts.deviceNetwork);
    // The button shows only while the missing right is what keeps the device network away, this
    // system can start a copy with it, and the bridge has not been stopped. LayoutRows reads the
    // button's visibility, so this has to come before it.
    const bool offerRestart = texts.deviceNetworkNeedsRight && platform::CanStartElevated() &&
                              !m_model.BridgeStopped();
    ::ShowWindow(::GetDlgItem(m_window, IDC_RESTART_ELEVATED), offerRestart ? SW_SHOW : SW_HIDE);
    SetText(IDC_SIMULATOR_STATE, texts.simulatorState);
    // Both front() here and the size less one in ShowOutputRows need at least one output in the
    // texts; an empty list would break them.
    SetText(IDC_SIMULATOR_DETAIL, texts.outputs.front().Text());
    ShowOutputRows(texts);
    SetText(IDC_LAST_SHOT, texts.shotCaption);
    SetText(IDC_BALL_SPEED, texts.ballSpeed);
    SetText(IDC_LAUNCH_ANGLE, texts.launchAngle);
    SetText(IDC_DIRECTION, texts.direction);
    SetText(IDC_TOTAL_SPIN, texts.totalSpin);
    SetText(IDC_SPIN_AXIS, texts.spinAxis);
    SetText(IDC_CLUB_SPEED, texts.clubSpeed);
    SetText(IDC_CARRY, texts.carry);
    // A static control draws text as it is: no markup, and its end elided.
    SetText(IDC_CLUB, texts.club);
    SetText(IDC_NOT_DELIVERED, texts.notDelivered);
    ShowClubChoice();
    EnableTestShot(texts.testShotEnabled && !m_model.BridgeStopped());
    ShowSharing();
    // Comes last, because the heights of the rows follow from the texts set above.
    LayoutRows();
}

// Keeps three static controls for each output after the first: name, state and detail. Their ids
// run on from IDC_OUTPUT_ROWS in threes, so the row with index 2 has the offsets 6, 7 and 8.
// Controls are made or destroyed only when the number of outputs changes; otherwise the rows are
// reused with new texts.
void CSevrinDlg::ShowOutputRows(const StatusTexts& texts) {
    const std::size_t wanted = texts.outputs.size() - 1;
    while (m_outputRows > wanted) {
        // Counted down first, so the number is now the index of the last row. With 3 rows and 1
        // wanted, row 2 goes and then row 1, and the ids that remain have no gap.
        --m_outputRows;
        for (int part = 0; part < 3; ++part) {
            const int id = IDC_OUTPUT_ROWS + 3 * static_cast<int>(m_outputRows) + part;
            ::DestroyWindow(::GetDlgItem(m_window, id));
        }
    }
    // A new control starts with the system's font; it gets the dialog's, so it matches its
    // neighbours and TextHeight measures what is drawn.
    const auto font = static_cast<WPARAM>(::SendMessageW(m_window, WM_GETFONT, 0, 0));
    while (m_outputRows < wanted) {
        for (int part = 0; part < 3; ++part) {
            const int id = IDC_OUTPUT_ROWS + 3 * static_cast<int>(m_outputRows) + part;
            // Made without a size, as LayoutRows places it later in the same ShowStatus.
            HWND control = ::CreateWindowExW(
                0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_instance, nullptr);
            if (control == nullptr) {
                Log::Err("status window: cannot make the row of output " +
                         std::to_string(m_outputRows + 1) + ": error " +
                         std::to_string(::GetLastError()));
                // The row still counts when a part of it is missing. SetText and Place pass over
                // an id without a control, and TextHeight answers one line for it.
                continue;
            }
            ::SendMessageW(control, WM_SETFONT, font, FALSE);
        }
        ++m_outputRows;
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        // Output 0 is the simulator, which has fixed controls of its own, so row i shows output i
        // + 1.
        const StatusTexts::OutputRow& row = texts.outputs[i + 1];
        const int id = IDC_OUTPUT_ROWS + 3 * static_cast<int>(i);
        SetText(id, row.name + ":");
        SetText(id + 1, row.state);
        SetText(id + 2, row.Text());
    }
}

// Turns dialog units into pixels by the dialog's own font: a quarter of the average character
// width across, an eighth of its height down. With a font of 8 by 16 pixels, 7 units across are 14
// pixels and 8 units down are 16.
RECT CSevrinDlg::Units(int x, int y, int width, int height) const {
    RECT r{x, y, x + width, y + height};
    ::MapDialogRect(m_window, &r);
    return r;
}

// Takes pixels in client coordinates, so callers convert dialog units first. The present place is
// read in screen coordinates and has to be mapped before the two can be compared.
void CSevrinDlg::Place(int id, int x, int y, int width, int height) {
    HWND control = ::GetDlgItem(m_window, id);
    if (control == nullptr) return;
    RECT now;
    ::GetWindowRect(control, &now);
    ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&now), 2);
    // Unchanged places are not set again: moving redraws.
    if (now.left == x && now.top == y && now.right - now.left == width &&
        now.bottom - now.top == height) {
        return;
    }
    ::SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Measures how tall the control's text gets when it wraps at this width. The answer is never less
// than one line of 8 dialog units, which is also what a missing control, an empty text or a width
// of 0 or less gives.
int CSevrinDlg::TextHeight(int id, int width) const {
    HWND control = ::GetDlgItem(m_window, id);
    const RECT line = Units(0, 0, 1, 8);
    if (control == nullptr || width <= 0) return line.bottom;
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    if (text.empty()) return line.bottom;
    HDC dc = ::GetDC(control);
    // The device context starts with a default font, so the control's own is selected for
    // measuring, and the old one is put back before the context is released.
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    // The width is the limit to wrap at. DT_CALCRECT draws nothing and only moves the bottom edge
    // down to fit the text, and DT_NOPREFIX counts an ampersand as a plain character.
    RECT needed{0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return std::max<int>(needed.bottom - needed.top, line.bottom);
}

// Places the rows from top to bottom, with y as the running position in pixels. Each block is put
// at y and then adds its own height, so a text that wraps pushes down whatever follows it. The
// texts must be set before this runs.
void CSevrinDlg::LayoutRows() {
    // Resizing the window further down sends WM_SIZE, which leads back here; the flag ends that
    // inner call at once.
    if (m_window == nullptr || m_layingOut || ::IsIconic(m_window)) return;
    m_layingOut = true;
    RECT client;
    ::GetClientRect(m_window, &client);
    const RECT margin = Units(7, 0, 0, 0);
    const int left = margin.left;
    // The margin is kept on both sides: a client width of 400 with a margin of 14 leaves 372.
    const int width = client.right - 2 * left;
    const auto x = [&](int units) { return Units(units, 0, 0, 0).left; };
    const auto dy = [&](int units) { return Units(0, units, 0, 0).top; };
    // The rows start 96 units down; what lies above is not moved here.
    int y = dy(96);

    // The device network: what the PC has there, or why not and what to do.
    Place(IDC_DEVICE_NETWORK_CAPTION, left, y, x(60), dy(8));
    y += dy(10);
    const int network = TextHeight(IDC_DEVICE_NETWORK, width);
    Place(IDC_DEVICE_NETWORK, left, y, width, network);
    y += network + dy(2);
    HWND restart = ::GetDlgItem(m_window, IDC_RESTART_ELEVATED);
    // A hidden button takes no room, so the rows below it move up.
    if (restart != nullptr && ::IsWindowVisible(restart)) {
        Place(IDC_RESTART_ELEVATED, left + width - x(100), y, x(100), dy(13));
        y += dy(15);
    }

    // The simulator: the first output.
    Place(IDC_SIMULATOR_CAPTION, left, y + dy(2), x(38), dy(8));
    // For a drop-down box the height includes its opened list, which is why 80 units are given
    // here while the next row starts only 16 further down.
    Place(IDC_SIMULATOR_CHOICE, x(46), y, x(82), dy(80));
    // The state takes the rest of the line, but at least 20 units when the window is very narrow.
    Place(IDC_SIMULATOR_STATE, x(134), y + dy(2), std::max(left + width - x(134), x(20)), dy(8));
    y += dy(16);
    const int detail = TextHeight(IDC_SIMULATOR_DETAIL, width);
    Place(IDC_SIMULATOR_DETAIL, left, y, width, detail);
    y += detail + dy(4);

    // Every other output: its name and state, then what is known of it.
    for (std::size_t i = 0; i < m_outputRows; ++i) {
        const int id = IDC_OUTPUT_ROWS + 3 * static_cast<int>(i);
        Place(id, left, y, x(125), dy(8));
        Place(id + 1, x(134), y, std::max(left + width - x(134), x(20)), dy(8));
        y += dy(10);
        // Measured at the very width it is placed with; any other width would wrap the text
        // differently and give a wrong height.
        const int text = TextHeight(id + 2, width);
        Place(id + 2, left, y, width, text);
        y += text + dy(4);
    }

    // The last shot's box moves as one; the line under its values grows.
    HWND group = ::GetDlgItem(m_window, IDC_LAST_SHOT);
    HWND notDelivered = ::GetDlgItem(m_window, IDC_NOT_DELIVERED);
    int boxHeight = dy(67);
    for (const InBox& in : m_inBox) {
        int height = in.at.bottom - in.at.top;
        int inWidth = in.at.right - in.at.left;
        if (in.control == notDelivered) {
            // The gap on the left is kept on the right as well, so the line widens with the
            // window.
            inWidth = width - 2 * in.at.left;
            height = TextHeight(IDC_NOT_DELIVERED, inWidth);
            // The box grows only when this line needs it. At 2 pixels to a unit it starts at 134;
            // a line at offset 110 that wraps to 48 pixels makes it 110 + 48 + 8 = 166.
            boxHeight = std::max<int>(boxHeight, in.at.top + height + dy(4));
        }
        ::SetWindowPos(in.control, nullptr, left + in.at.left, y + in.at.top, inWidth, height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (group != nullptr) {
        ::SetWindowPos(group, nullptr, left, y, width, boxHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    y += boxHeight + dy(4);
    Place(IDC_CLUB_CAPTION, left, y + dy(2), x(46), dy(8));
    Place(IDC_CLUB_CHOICE, left + x(47), y, x(82), dy(120));
    Place(IDC_TEST_SHOT, left + width - x(50), y, x(50), dy(14));
    y += dy(18);
    Place(IDC_SHOT_HISTORY, left, y, x(56), dy(14));
    y += dy(18);

    // Sharing: where, and who reads.
    Place(IDC_SHARING_CAPTION, left, y, x(50), dy(8));
    const int sharing = TextHeight(IDC_SHARING_STATE, left + width - x(58));
    // The text starts at 58 units and ends at the right margin, and it was measured for exactly
    // that width.
    Place(IDC_SHARING_STATE, x(58), y, left + width - x(58), sharing);
    y += sharing + dy(7);

    // The window follows what the rows need, when that changed.
    if (y != m_laidOutHeight) {
        // The comparison is with the height last asked for, not with the window's own, so a size
        // the user has given the window stays until the rows need a different height.
        m_laidOutHeight = y;
        if (client.bottom != y) {
            // The height y is for the client area alone, so the frame adds borders, caption and
            // menu bar before the window is sized. The width stays as it is.
            RECT frame{0, 0, client.right, y};
            ::AdjustWindowRectEx(&frame,
                                 static_cast<DWORD>(::GetWindowLongPtrW(m_window, GWL_STYLE)),
                                 ::GetMenu(m_window) != nullptr,
                                 static_cast<DWORD>(::GetWindowLongPtrW(m_window, GWL_EXSTYLE)));
            ::SetWindowPos(m_window, nullptr, 0, 0, frame.right - frame.left,
                           frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ::InvalidateRect(m_window, nullptr, TRUE);
    m_layingOut = false;
}

void CSevrinDlg::ShowOutputsDialog() {
    std::vector<OutputConfig> outputs = m_model.Outputs();
    // The dialog changes this copy only, and the model hears of it only when the user confirmed.
    if (COutputsDlg::Show(m_instance, m_window, outputs)) m_model.ChooseOutputs(outputs);
}

// Brings the sharing text, the mark in the menu and both ways to the shot history up to date. The
// history is offered only while the model has a page address.
void CSevrinDlg::ShowSharing() {
    SetText(IDC_SHARING_STATE, m_model.SharingText());
    HMENU menu = ::GetMenu(m_window);
    const bool served = !m_model.PageUrl().empty();
    if (menu != nullptr) {
        // The choice counts as 0 for off and 1 for this PC; other values mark the LAN item. The
        // mark is cleared on every item from ID_SHARING_OFF to ID_SHARING_LAN, so the three ids
        // must stay together in this order.
        const int chosen = static_cast<int>(m_model.SharingChoice());
        ::CheckMenuRadioItem(menu, ID_SHARING_OFF, ID_SHARING_LAN,
                             chosen == 0 ? ID_SHARING_OFF
                                         : (chosen == 1 ? ID_SHARING_THIS_PC : ID_SHARING_LAN),
                             MF_BYCOMMAND);
        ::EnableMenuItem(menu, ID_SHOT_HISTORY, MF_BYCOMMAND | (served ? MF_ENABLED : MF_GRAYED));
    }
    HWND button = ::GetDlgItem(m_window, IDC_SHOT_HISTORY);
    if (button != nullptr) {
        // The focus moves on before the button is disabled, for the reason given in
        // EnableTestShot.
        if (!served && ::GetFocus() == button) ::SendMessageW(m_window, WM_NEXTDLGCTL, 0, FALSE);
        ::EnableWindow(button, served ? TRUE : FALSE);
    }
}

void CSevrinDlg::OpenShotHistory() {
    // An error takes the place of the sharing text and stays until ShowSharing next writes that
    // line.
    std::string error;
    // The model says on stderr and in the log why no browser opened.
    if (!m_model.OpenShotHistory(error)) SetText(IDC_SHARING_STATE, error);
}

void CSevrinDlg::EnableTestShot(bool enabled) {
    HWND button = ::GetDlgItem(m_window, IDC_TEST_SHOT);
    // A disabled control keeps no focus, and a window with none hears no
    // key, Esc included: the focus moves on first.
    if (!enabled && ::GetFocus() == button) ::SendMessageW(m_window, WM_NEXTDLGCTL, 0, FALSE);
    ::EnableWindow(button, enabled ? TRUE : FALSE);
}

void CSevrinDlg::SetText(int id, const std::string& text) {
    // Unchanged texts are not set again: a static control flickers when it
    // redraws once a second.
    const std::wstring wide = Utf8ToWide(text);
    HWND control = ::GetDlgItem(m_window, id);
    if (control == nullptr) return;
    // The old text is read from the control itself and not from a kept copy, so the comparison
    // also holds when another method wrote the line last.
    const int length = ::GetWindowTextLengthW(control);
    std::wstring now(static_cast<std::size_t>(length) + 1, L'\0');
    now.resize(static_cast<std::size_t>(::GetWindowTextW(control, now.data(), length + 1)));
    if (now != wide) ::SetWindowTextW(control, wide.c_str());
}

// Menu items act on their id alone. Controls also send codes for focus changes and opened lists,
// so for them the code is tested and only a real choice or click acts.
void CSevrinDlg::OnCommand(WORD id, WORD code) {
    switch (id) {
        // The dialog manager sends IDCANCEL for Esc.
        case IDCANCEL:
            End();
            break;
        case IDC_SIMULATOR_CHOICE:
            if (code == CBN_SELCHANGE) {
                HWND choice = ::GetDlgItem(m_window, IDC_SIMULATOR_CHOICE);
                const LRESULT at = ::SendMessageW(choice, CB_GETCURSEL, 0, 0);
                // Without a selection there is no item data to read, so nothing is chosen.
                if (at != CB_ERR) {
                    m_model.ChooseSimulator(static_cast<SenderKind>(
                        ::SendMessageW(choice, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
                }
            }
            break;
        case IDC_CLUB_CHOICE:
            if (code == CBN_SELCHANGE) {
                HWND choice = ::GetDlgItem(m_window, IDC_CLUB_CHOICE);
                const LRESULT at = ::SendMessageW(choice, CB_GETCURSEL, 0, 0);
                if (at != CB_ERR) {
                    const LRESULT data =
                        ::SendMessageW(choice, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
                    const std::vector<std::string>& bag = ClubCodes::Bag();
                    // The reverse of FillClubChoice: 1 is the bag's first club, and 0 or a number
                    // past the end of the bag gives an empty code, which means no club.
                    m_model.ChooseClub(data > 0 && static_cast<std::size_t>(data) <= bag.size()
                                           ? bag[static_cast<std::size_t>(data - 1)]
                                           : std::string());
                }
            }
            break;
        case IDC_TEST_SHOT:
            if (code == BN_CLICKED) m_model.SendTestShot();
            break;
        case IDC_RESTART_ELEVATED:
            if (code == BN_CLICKED) RestartElevated();
            break;
        case ID_OPEN_LOG_FOLDER:
            OpenLogFolder();
            break;
        case ID_OPEN_SETTINGS_FILE:
            OpenSettingsFile();
            break;
        case ID_HELP_ABOUT:
            CAboutDlg::Show(m_instance, m_window);
            break;
        case ID_OUTPUTS:
            ShowOutputsDialog();
            break;
        case ID_SHARING_OFF:
        case ID_SHARING_THIS_PC:
        case ID_SHARING_LAN:
            m_model.ChooseSharing(id == ID_SHARING_OFF ? StatusWindowModel::Sharing::Off
                                  : id == ID_SHARING_THIS_PC ? StatusWindowModel::Sharing::ThisPc
                                                             : StatusWindowModel::Sharing::Lan);
            // Shown at once, so the menu's mark follows the click without waiting for the next
            // status.
            ShowSharing();
            break;
        case IDC_SHOT_HISTORY:
            if (code == BN_CLICKED) OpenShotHistory();
            break;
        case ID_SHOT_HISTORY:
            OpenShotHistory();
            break;
        default:
            // IDOK (Enter), the window's own menu item and the state caption
            // do nothing.
            break;
    }
}

bool CSevrinDlg::OnSysCommand(WPARAM command) {
    // The system uses the low four bits of the command for itself, so they are masked off: 0x0012
    // is compared as 0x0010. The item's id must therefore have those bits clear. False leaves
    // moving, sizing and closing to the system.
    if ((command & 0xFFF0) != IDM_ABOUTBOX) return false;
    CAboutDlg::Show(m_instance, m_window);
    return true;
}

// Draws the icon while the window is minimised. Otherwise it returns false before BeginPaint,
// which would mark the area as painted and keep the dialog from drawing itself.
bool CSevrinDlg::OnPaint() {
    if (!::IsIconic(m_window)) return false;
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_window, &paint);
    ::SendMessageW(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(m_window, &client);
    // Centres the icon, with an odd remainder rounded up: 37 pixels for an icon of 32 give (37 -
    // 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, m_icon);
    ::EndPaint(m_window, &paint);
    return true;
}

// Puts this process's id into the new copy's command line, so that copy knows which one to wait
// for. Only a copy that has started ends this window; after a refusal or a failure the window and
// its bridge run on.
void CSevrinDlg::RestartElevated() {
    const std::string commandLine = ElevatedRestart::CommandLine(
        ElevatedRestart::Arguments(m_model.Arguments(), platform::CurrentProcessId()));
    std::string error;
    switch (platform::StartElevated(commandLine, error)) {
        case platform::ElevatedStart::Started:
            // The new copy waits for this one: its bridge stops, its locks go.
            Log::Out("Restarting as administrator");
            End();
            return;
        case platform::ElevatedStart::Cancelled:
            Log::Err("Restart as administrator cancelled: Sevrin runs on without the right");
            return;
        case platform::ElevatedStart::Failed:
            Log::Err("Restart as administrator failed: " + error);
            return;
    }
}

// Esc, the close button, a failed message loop and a restart as administrator all close the window
// through here. A second call finds m_window null and does nothing. DestroyWindow sends WM_DESTROY
// before it returns, which clears m_window and posts the quit message.
void CSevrinDlg::End() {
    if (m_window == nullptr) return;
    ::KillTimer(m_window, kStatusTimer);
    m_model.StopBridge();
    ::DestroyWindow(m_window);
}

// Leaves the choice of program to the desktop. A failure goes to the log under the name in what,
// and the user sees no message.
void CSevrinDlg::Open(const std::wstring& path, const char* what) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(m_window, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with a value above 32.
    if (result <= 32) {
        Log::Err(std::string(what) + ": nothing on this desktop opened " + WideToUtf8(path) +
                 " (error " + std::to_string(result) + ")");
    }
}

void CSevrinDlg::OpenLogFolder() {
    if (m_model.LogFile().empty()) return;
    std::error_code ignored;
    const std::filesystem::path file(Utf8ToWide(m_model.LogFile()));
    // A bare file name has no parent folder, so the path is made absolute before the folder is
    // taken from it. This form reports errors in a code and does not throw for them; if it gives
    // an empty path, the path as configured is used.
    const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    Open((absolute.empty() ? file : absolute).parent_path().wstring(), kOpenLogFolderItem);
}

void CSevrinDlg::OpenSettingsFile() {
    // A file that is not there yet is written first, naming the simulator
    // in use, so there is something to open and add credentials to.
    if (!m_model.EnsureSettingsFile()) return;
    std::error_code ignored;
    const std::filesystem::path file(Utf8ToWide(m_model.SettingsFile()));
    const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    // The file itself is opened here, not its folder, with the same fall-back to the path as
    // configured.
    Open((absolute.empty() ? file : absolute).wstring(), kOpenSettingsFileItem);
}

}  // namespace sevrin
