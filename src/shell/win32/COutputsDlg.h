#pragma once

#include <windows.h>

#include <vector>

#include "config/OutputConfig.h"
#include "shell/OutputsEditor.h"

namespace sevrin {

// The outputs dialog (dialog 150): the programs every shot goes to, in
// order, the first being the window's simulator; adds one from what the
// user types, removes one.
class COutputsDlg {
public:
    // Modal to owner; true, with the list in outputs, when it was confirmed.
    static bool Show(HINSTANCE instance, HWND owner, std::vector<OutputConfig>& outputs);

private:
    explicit COutputsDlg(std::vector<OutputConfig> outputs) : m_editor(std::move(outputs)) {}
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInit();
    void ShowList();
    void Add();
    void Remove();

    HWND m_dialog = nullptr;
    OutputsEditor m_editor;
};

}  // namespace sevrin
