#include <signal.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>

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

BOOL WINAPI OnConsoleControl(DWORD event) {
    Shared& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.active) return FALSE;
    if (s.pending == 0) s.pending = SignalOf(event);
    s.changed.notify_all();
    // For Ctrl-C and Ctrl-Break the process goes on once we return. For a
    // closed console or the session's end the system ends the process when
    // the handler returns, so hold it until the program has stopped in order
    // (the system gives up waiting after its own time limit).
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    s.changed.wait(lock, [&s] { return s.finished || !s.active; });
    return TRUE;
}

}  // namespace

struct StopOnSignal::Saved {};

StopOnSignal::StopOnSignal() {
    {
        Shared& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.active = true;
        s.finished = false;
        s.pending = 0;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopOnSignal::~StopOnSignal() {
    {
        Shared& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.active = false;
        s.finished = true;
        s.changed.notify_all();
    }
    // A close event still held in the handler is let go above; later events
    // get the default handling again.
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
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
