#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/Elevation.h"

namespace sevrin::platform {

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(::getpid());
}

bool WaitForProcessEnd(unsigned long pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool CanStartElevated() {
    // The right is given to the program or to the service, not at a prompt.
    return false;
}

ElevatedStart StartElevated(const std::string&, std::string& error) {
    error = "not available on this system";
    return ElevatedStart::Failed;
}

}  // namespace sevrin::platform
