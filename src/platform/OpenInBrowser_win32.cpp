/*
 * Hands a web address to the shell, which picks the program registered for it.
 */
#include "platform/OpenInBrowser.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/WideText.h"

namespace sevrin::platform {

bool OpenInBrowser(const std::string& url, std::string& error) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        error = "not a web address: " + url;
        return false;
    }
    const std::wstring wide = Utf8ToWide(url);
    // The value returned is no real handle, only a number to compare.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with a value above 32.
    if (result <= 32) {
        error = "Windows could not open the browser (error " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

}  // namespace sevrin::platform
