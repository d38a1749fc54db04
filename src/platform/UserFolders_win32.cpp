#include <windows.h>

#include <string>
#include <vector>

#include "base/WideText.h"
#include "platform/UserFolders.h"

namespace sevrin::platform {
namespace {

// %VARIABLE%\Sevrin, or empty when the variable is unset or not an absolute
// path (a drive letter and a backslash, or a UNC path): a relative value would
// follow the working directory.
std::string Folder(const wchar_t* variable) {
    const DWORD size = ::GetEnvironmentVariableW(variable, nullptr, 0);
    if (size == 0) return {};
    std::vector<wchar_t> value(size);
    const DWORD length = ::GetEnvironmentVariableW(variable, value.data(), size);
    if (length == 0 || length >= size) return {};
    const std::wstring path(value.data(), length);
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    if (!drive && !unc) return {};
    std::string folder = WideToUtf8(path);
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder + "Sevrin";
}

}  // namespace

UserFolders UserFolders::Current() {
    UserFolders folders;
    folders.config = Folder(L"APPDATA");
    folders.state = Folder(L"LOCALAPPDATA");
    folders.data = folders.state;
    return folders;
}

UserFolders::Naming UserFolders::SystemNaming() {
    return Naming::Windows;
}

}  // namespace sevrin::platform
