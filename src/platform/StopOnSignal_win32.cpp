#include <signal.h>
#include <windows.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "base/Log.h"
#include "platform/StopOnSignal.h"

namespace sevrin::platform {
namespace {

// The numbers Wait() reports, as on POSIX: Ctrl-C is SIGINT, a closed
// console window is a hang-up, the end of the session SIGTERM. Ctrl-Break
// keeps its own name.
constexpr int kSigHup = 1;

// The console control handler runs on a thread the system starts for it, so
// the state it shares with Wait() is process-wide.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int pending = 0;
    bool active = false;    // a StopOnSignal exists
    bool finished = false;  // its owner has stopped in order (destructor ran)
};

Shared& State() {
    static Shared shared;
    return shared;
}

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        case CTRL_CLOSE_EVENT:
            return kSigHup;
        default:  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
            return SIGTERM;
    }
}

// Sets the stop; with holdUntilStopped, returns only once the program has
// stopped in order (or the StopOnSignal is gone).
bool Raise(int signal, bool holdUntilStopped) {
    Shared& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.active) return false;
    if (s.pending == 0) s.pending = signal;
    s.changed.notify_all();
    if (holdUntilStopped) s.changed.wait(lock, [&s] { return s.finished || !s.active; });
    return true;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    // For Ctrl-C and Ctrl-Break the process goes on once we return. For a
    // closed console or the session's end the system ends the process when
    // the handler returns, so hold it until the program has stopped in order
    // (the system gives up waiting after its own time limit).
    const bool ends = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    return Raise(SignalOf(event), ends) ? TRUE : FALSE;
}

// A console program that loads user32 gets no logoff or shutdown console
// events; the system tells its top-level windows instead. A hidden one (a
// message-only window is not told) takes them.
constexpr wchar_t kEndSessionClass[] = L"SevrinEndSession";
constexpr UINT kCloseWindow = WM_APP + 1;

LRESULT CALLBACK EndSessionProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;  // nothing to save: the session may end
        case WM_ENDSESSION:
            // The process is ended once this returns: stop in order first.
            if (wParam != FALSE) Raise(SIGTERM, true);
            return 0;
        case kCloseWindow:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// Runs the window's thread; ready gets the window, or nullptr when it could
// not be made.
void EndSessionLoop(std::promise<HWND>& ready) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &EndSessionProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kEndSessionClass;
    // A second StopOnSignal of the process finds the class registered.
    if (::RegisterClassW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Log::Err("end-session window: cannot register its class: error " +
                 std::to_string(::GetLastError()));
        ready.set_value(nullptr);
        return;
    }
    HWND window = ::CreateWindowExW(0, kEndSessionClass, kEndSessionClass, WS_OVERLAPPED, 0, 0, 0,
                                    0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        Log::Err("end-session window: cannot create it: error " +
                 std::to_string(::GetLastError()));
    }
    ready.set_value(window);
    if (window == nullptr) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
}

}  // namespace

struct StopOnSignal::Saved {
    std::thread thread;
    HWND window = nullptr;
};

StopOnSignal::StopOnSignal() : m_saved(std::make_unique<Saved>()) {
    {
        Shared& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.active = true;
        s.finished = false;
        s.pending = 0;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // The window exists when the constructor returns.
    std::promise<HWND> ready;
    std::future<HWND> window = ready.get_future();
    m_saved->thread = std::thread([&ready] { EndSessionLoop(ready); });
    m_saved->window = window.get();
}

StopOnSignal::~StopOnSignal() {
    {
        Shared& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.active = false;
        s.finished = true;
        s.changed.notify_all();
    }
    // A close or end-session event still held is let go above; later console
    // events get the default handling again.
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (m_saved->window != nullptr) ::PostMessageW(m_saved->window, kCloseWindow, 0, 0);
    if (m_saved->thread.joinable()) m_saved->thread.join();
}

int StopOnSignal::Wait() {
    Shared& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.pending != 0; });
    const int signal = s.pending;
    s.pending = 0;
    return signal;
}

int StopOnSignal::WaitFor(std::chrono::milliseconds timeout) {
    Shared& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.changed.wait_for(lock, timeout, [&s] { return s.pending != 0; })) return 0;
    const int signal = s.pending;
    s.pending = 0;
    return signal;
}

int StopOnSignal::Take() {
    Shared& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int signal = s.pending;
    s.pending = 0;
    return signal;
}

std::string StopOnSignal::Name(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == kSigHup) return "SIGHUP";
    if (signal == SIGBREAK) return "SIGBREAK";
    return std::to_string(signal);
}

}  // namespace sevrin::platform
