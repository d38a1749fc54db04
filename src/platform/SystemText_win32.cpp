/*
 * Looks the number up with FormatMessageW and trims the result so it fits inside a log line.
 */
#include <windows.h>

#include "base/WideText.h"
#include "platform/SystemText_win32.h"

namespace sevrin::platform {

std::string SystemText(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the LocalFree below.
    // No arguments are passed, so inserts such as %1 must stay unexpanded.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text ? std::wstring(text, length) : std::wstring();
    if (text) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    return wide.empty() ? "error " + std::to_string(code) : WideToUtf8(wide);
}

}  // namespace sevrin::platform
