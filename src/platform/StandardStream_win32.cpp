#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "base/WideText.h"
#include "platform/StandardStream.h"

namespace sevrin::platform {
namespace {

constexpr UINT kLogCodePage = 936;

// Best-fit mappings are off: they would turn a character GBK lacks into a
// look-alike ASCII one, which reads as a different text.
std::string ToCodePage(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, bytes.data(), size,
                          nullptr, nullptr);
    return bytes;
}

bool WriteConsole(HANDLE console, const std::wstring& text) {
    for (std::size_t done = 0; done < text.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
        DWORD written = 0;
        if (!::WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

void WriteStandardStream(std::FILE* stream, const std::string& line) {
    const std::wstring wide = Utf8ToWide(line + "\n");
    // Whatever stdio still holds goes first.
    std::fflush(stream);
    // A GUI program started without streams has no descriptor behind
    // stdout (-2): handing that to _get_osfhandle would call the C runtime's
    // invalid-parameter handler, which ends the process.
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return;
    const std::intptr_t os = ::_get_osfhandle(descriptor);
    const HANDLE handle = reinterpret_cast<HANDLE>(os);
    DWORD mode = 0;
    if (os != -1 && ::GetConsoleMode(handle, &mode) && WriteConsole(handle, wide)) return;
    const std::string bytes = ToCodePage(wide, kLogCodePage);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace sevrin::platform
