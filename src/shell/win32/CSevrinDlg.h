#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/MainProcessOptions.h"
#include "shell/StatusTexts.h"
#include "shell/StatusWindowModel.h"

namespace sevrin {

// The status window (dialog 102): the logo, "Dravix Connect State" and the
// device's state, refreshed once a second; below them the device network
// (with "Restart as administrator" when only that right is missing), the
// simulator (to choose, and its link), a row for every other output, the
// last shot and a test shot, each row as tall as its text. It owns the bridge
// through the model, starts it when the window initialises and stops it as
// the window ends, and when the session ends.
//
// A modeless dialog with its own message loop rather than a modal one: the
// loop sees Enter before the dialog does and drops it, so Enter never ends
// the window nor presses the focused button.
class CSevrinDlg {
public:
    static constexpr UINT_PTR kStatusTimer = 1;
    // Posted by the model's wake: the status changed on a bridge thread.
    static constexpr UINT kStatusChanged = WM_APP + 1;

    CSevrinDlg(HINSTANCE instance, MainProcessOptions options, StatusWindowOptions window);
    // Stops the bridge if the window has not.
    ~CSevrinDlg();
    CSevrinDlg(const CSevrinDlg&) = delete;
    CSevrinDlg& operator=(const CSevrinDlg&) = delete;

    // Shows the window and runs its loop until the window ends; the exit
    // status (0 after Esc or the close box).
    int Run();

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void OnInitDialog();
    void OnCommand(WORD id, WORD code);
    bool OnSysCommand(WPARAM command);
    bool OnPaint();
    void AddAboutItem();
    void FillSimulatorChoice();
    // "No club", then every club in bag order (item data: its place in the
    // bag, from 1).
    void FillClubChoice();
    void ShowClubChoice();
    // On the window's thread, after the model's wake.
    void ShowStatus();
    // The sharing row and the menu item's check.
    void ShowSharing();
    // The session page in the default browser.
    void OpenShotHistory();
    void SetText(int id, const std::string& text);
    // The rows of the outputs after the first: made, named and removed as
    // the outputs come and go.
    void ShowOutputRows(const StatusTexts& texts);
    // Stacks the rows below the fixed top part, each as tall as its text at
    // the window's width; the window's height follows what they need.
    void LayoutRows();
    // The height the control's text needs at the width, in the dialog's font.
    int TextHeight(int id, int width) const;
    RECT Units(int x, int y, int width, int height) const;
    void Place(int id, int x, int y, int width, int height);
    void ShowOutputsDialog();
    void EnableTestShot(bool enabled);
    // Starts this program again elevated; this copy ends once that started.
    void RestartElevated();
    // Esc, the close box: the bridge stops before the window goes.
    void End();
    bool SwallowsEnter(const MSG& message) const;
    void OpenLogFolder();
    void OpenSettingsFile();
    void Open(const std::wstring& path, const char* what);

    HINSTANCE m_instance;
    HWND m_window = nullptr;
    StatusWindowModel m_model;
    HICON m_icon = nullptr;
    HICON m_smallIcon = nullptr;
    std::size_t m_outputRows = 0;  // the rows made for outputs after the first
    // The controls inside the last-shot box, with their places below its top
    // as the resource has them, so that the box moves as one.
    struct InBox {
        HWND control;
        RECT at;  // relative to the box's top-left corner
    };
    std::vector<InBox> m_inBox;
    int m_laidOutHeight = 0;  // the client height the last layout needed
    bool m_layingOut = false;
};

}  // namespace sevrin
