#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace sevrin::platform {

// Turns SIGINT and SIGTERM into an orderly stop. Construct it on the main
// thread before any other thread starts: the signals are blocked there and
// every thread started later inherits the mask, so no thread is ever
// interrupted; the main thread then waits for one of them and shuts down.
class StopOnSignal {
public:
    StopOnSignal();
    // Restores the signal mask the constructing thread had before.
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // Blocks until SIGINT or SIGTERM arrives; returns its number.
    int Wait();
    // As Wait, but gives up after the timeout and returns 0.
    int WaitFor(std::chrono::milliseconds timeout);

    // "SIGINT", "SIGTERM", or the number as text.
    static std::string Name(int signal);

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

}  // namespace sevrin::platform
