// Stands in for netsh.exe while scripts/check-installer.sh runs the setup
// under Wine (whose netsh has no firewall): appends its command line, as
// UTF-8, to the file that SEVRIN_NETSH_LOG names, and succeeds.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/WideText.h"

int wmain() {
    wchar_t path[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"SEVRIN_NETSH_LOG", path, MAX_PATH) == 0) return 1;
    std::FILE* log = ::_wfopen(path, L"ab");
    if (log == nullptr) return 1;
    // Everything after the program's own name, as netsh would parse it.
    std::wstring line = ::GetCommandLineW();
    const bool quoted = !line.empty() && line[0] == L'"';
    const std::size_t end = quoted ? line.find(L'"', 1) : line.find(L' ');
    line = end == std::wstring::npos ? std::wstring() : line.substr(end + 1);
    const std::size_t start = line.find_first_not_of(L' ');
    line = start == std::wstring::npos ? std::wstring() : line.substr(start);
    const std::string utf8 = sevrin::WideToUtf8(line) + "\n";
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), log) == utf8.size();
    return std::fclose(log) == 0 && written ? 0 : 1;
}
