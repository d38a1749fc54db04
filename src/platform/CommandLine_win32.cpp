#include <windows.h>
// Needs the types of windows.h.
#include <shellapi.h>

#include "base/WideText.h"
#include "platform/CommandLine.h"

namespace sevrin::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Out of memory only; the narrow ones are better than none.
        if (argc < 1) return {};
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace sevrin::platform
