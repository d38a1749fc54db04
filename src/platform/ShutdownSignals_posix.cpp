/*
 * Carries termination signals to an event loop through a non-blocking pipe, created on the first
 * request for its descriptor, written by the signal handler and emptied by the loop.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/ShutdownSignals.h"

namespace sevrin::platform {
namespace {

int g_writeEnd = -1;

void OnSignal(int) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already says "stop".
    [[maybe_unused]] const ssize_t ignored = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

int Install() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // Set before the handlers are installed, since OnSignal writes to it.
    g_writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);
    return fds[0];
}

}  // namespace

int ShutdownSignalDescriptor() {
    static std::once_flag once;
    static int readEnd = -1;
    std::call_once(once, [] { readEnd = Install(); });
    return readEnd;
}

void DrainShutdownSignals(int descriptor) {
    char buffer[64];
    // Ends when the empty pipe makes read return -1; a blocking descriptor would hang here.
    while (::read(descriptor, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace sevrin::platform
