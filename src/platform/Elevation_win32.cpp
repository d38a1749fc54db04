/*
 * Relaunches the running executable with elevated rights through the shell's runas verb, and waits
 * for another process to end by its id. StartElevated first finds the program's own path, then
 * hands it to the shell with the caller's command line. The answer is sorted into started,
 * cancelled or failed, and only the failed case fills error.
 */
#include <windows.h>
// Needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "base/WideText.h"
#include "platform/Elevation.h"
#include "platform/SystemText_win32.h"

namespace sevrin::platform {

unsigned long CurrentProcessId() {
    return ::GetCurrentProcessId();
}

bool WaitForProcessEnd(unsigned long pid, std::chrono::milliseconds timeout) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Gone already (or never there).
    if (process == nullptr) return true;
    const DWORD result = ::WaitForSingleObject(process, static_cast<DWORD>(timeout.count()));
    ::CloseHandle(process);
    // A timeout and a failed wait both come back as false.
    return result == WAIT_OBJECT_0;
}

bool CanStartElevated() {
    return true;
}

ElevatedStart StartElevated(const std::string& commandLine, std::string& error) {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) {
            error = SystemText(::GetLastError());
            return ElevatedStart::Failed;
        }
        // A path that does not fit is cut and the length returned equals the buffer's size, so
        // only a smaller length means a whole path: with 260 characters, 259 passes and 260
        // doubles the buffer to 520.
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    const std::wstring parameters = Utf8ToWide(commandLine);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return ElevatedStart::Started;
    const DWORD code = ::GetLastError();
    if (code == ERROR_CANCELLED) return ElevatedStart::Cancelled;
    error = SystemText(code) + " (error " + std::to_string(code) + ")";
    return ElevatedStart::Failed;
}

}  // namespace sevrin::platform
