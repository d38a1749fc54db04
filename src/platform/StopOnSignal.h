#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace sevrin::platform {

// Turns SIGINT, SIGTERM and SIGHUP (a closed terminal) into an orderly stop,
// and makes SIGPIPE harmless: a write to a pipe whose reader went away fails
// with EPIPE instead of ending the process. Construct it on the main thread
// before any other thread starts: the stop signals are blocked there and
// every thread started later inherits the mask, so no thread is ever
// interrupted. A program then either waits for a signal (Wait) or watches
// Descriptor() from its event loop and takes the signal when it is readable.
// On Windows the console's Ctrl-C, Ctrl-Break and close events stand for the
// signals, and a hidden top-level window takes the end of the session
// (logoff, shutdown) as SIGTERM: a console program that loads user32 gets
// no console event for that.
class StopOnSignal {
public:
    StopOnSignal();
    // Restores the signal mask the constructing thread had before. SIGPIPE
    // stays ignored: a late log line must not kill the process either.
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // Blocks until a stop signal arrives; returns its number.
    int Wait();
    // As Wait, but gives up after the timeout and returns 0.
    int WaitFor(std::chrono::milliseconds timeout);

    // Readable while a stop signal is pending (for an event loop's watcher);
    // -1 when the descriptor could not be made (Wait still works).
    int Descriptor() const { return m_descriptor; }
    // The pending stop signal, taken so the descriptor quiets down; 0 if none.
    int Take();

    // "SIGINT", "SIGTERM", "SIGHUP", or the number as text.
    static std::string Name(int signal);

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
    int m_descriptor = -1;
};

}  // namespace sevrin::platform
