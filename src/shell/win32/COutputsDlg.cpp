/*
 * Edits a list of outputs in a modal dialog, working on a copy until the user confirms. Show
 * passes its object to the window procedure as the creation parameter, and the procedure hands
 * button clicks on to the object's methods. Add and Remove change the editor first and then
 * rebuild the list box from it. The caller's list is replaced only after OK.
 */
#include "shell/win32/COutputsDlg.h"

#include <string>
#include <utility>

#include "base/Log.h"
#include "base/WideText.h"
#include "shell/win32/resources/resource.h"

namespace sevrin {
namespace {

// The reported length leaves out the terminator, so the buffer has one more character and is then
// cut to what was copied. Spaces and tabs at both ends are dropped: " 921 " gives "921", and a
// blank field gives an empty string.
std::string Text(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    std::string utf8 = WideToUtf8(text);
    const auto first = utf8.find_first_not_of(" \t");
    const auto last = utf8.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : utf8.substr(first, last - first + 1);
}

}  // namespace

bool COutputsDlg::Show(HINSTANCE instance, HWND owner, std::vector<OutputConfig>& outputs) {
    COutputsDlg dialog(outputs);
    const INT_PTR result =
        ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_OUTPUTS), owner, &COutputsDlg::Procedure,
                          reinterpret_cast<LPARAM>(&dialog));
    if (result == -1) {
        Log::Err("Outputs dialog: cannot show dialog " + std::to_string(IDD_OUTPUTS) + ": error " +
                 std::to_string(::GetLastError()));
        return false;
    }
    if (result != IDOK) return false;
    outputs = dialog.m_editor.Outputs();
    return true;
}

INT_PTR CALLBACK COutputsDlg::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* self = reinterpret_cast<COutputsDlg*>(lParam);
        self->m_dialog = dialog;
        self->OnInit();
        return TRUE;
    }
    auto* self = reinterpret_cast<COutputsDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    // Some messages, WM_SETFONT for one, arrive before WM_INITDIALOG has stored the object; they
    // are left to the system.
    if (self == nullptr || message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case IDC_OUTPUT_ADD:
            if (HIWORD(wParam) == BN_CLICKED) self->Add();
            return TRUE;
        case IDC_OUTPUT_REMOVE:
            if (HIWORD(wParam) == BN_CLICKED) self->Remove();
            return TRUE;
        default:
            return FALSE;
    }
}

void COutputsDlg::OnInit() {
    HWND kind = ::GetDlgItem(m_dialog, IDC_OUTPUT_KIND);
    for (SenderKind k : kAllSenderKinds) {
        const LRESULT at =
            ::SendMessageW(kind, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(Utf8ToWide(SenderKindDisplayName(k)).c_str()));
        // The kind travels with its entry as item data, so Add does not depend on the order in
        // which the combo box lists the names.
        if (at >= 0) ::SendMessageW(kind, CB_SETITEMDATA, static_cast<WPARAM>(at), k);
    }
    ::SendMessageW(kind, CB_SETCURSEL, 0, 0);
    ShowList();
}

void COutputsDlg::ShowList() {
    HWND list = ::GetDlgItem(m_dialog, IDC_OUTPUT_LIST);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < m_editor.Count(); ++i) {
        ::SendMessageW(list, LB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(Utf8ToWide(m_editor.ItemText(i)).c_str()));
    }
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(m_editor.Count() - 1), 0);
    ::EnableWindow(::GetDlgItem(m_dialog, IDC_OUTPUT_REMOVE), m_editor.CanRemove() ? TRUE : FALSE);
}

void COutputsDlg::Add() {
    HWND kind = ::GetDlgItem(m_dialog, IDC_OUTPUT_KIND);
    const LRESULT at = ::SendMessageW(kind, CB_GETCURSEL, 0, 0);
    const SenderKind k = at == CB_ERR ? kSenderGSpro
                                      : static_cast<SenderKind>(::SendMessageW(
                                            kind, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    const std::string error =
        m_editor.Add(k, Text(m_dialog, IDC_OUTPUT_HOST), Text(m_dialog, IDC_OUTPUT_PORT),
                     Text(m_dialog, IDC_OUTPUT_NAME));
    ::SetDlgItemTextW(m_dialog, IDC_OUTPUT_ERROR, Utf8ToWide(error).c_str());
    // An empty string means the editor took the output. After an error the fields keep what was
    // typed, so the user can correct it.
    if (!error.empty()) return;
    for (int id : {IDC_OUTPUT_HOST, IDC_OUTPUT_PORT, IDC_OUTPUT_NAME}) {
        ::SetDlgItemTextW(m_dialog, id, L"");
    }
    ShowList();
}

void COutputsDlg::Remove() {
    const LRESULT at = ::SendMessageW(::GetDlgItem(m_dialog, IDC_OUTPUT_LIST), LB_GETCURSEL, 0, 0);
    // The selected row is used as the editor's index, so the list box must keep the order in which
    // ShowList adds the rows. A refused removal changes nothing on screen.
    if (at == LB_ERR || !m_editor.Remove(static_cast<std::size_t>(at))) return;
    ::SetDlgItemTextW(m_dialog, IDC_OUTPUT_ERROR, L"");
    ShowList();
}

}  // namespace sevrin
