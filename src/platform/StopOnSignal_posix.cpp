#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/StopOnSignal.h"

namespace sevrin::platform {

struct StopOnSignal::Saved {
    sigset_t previous;
};

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopOnSignal::StopOnSignal() : m_saved(new Saved) {
    // `tee log` ending must not end the bridge with it.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &m_saved->previous);
    m_descriptor = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopOnSignal::~StopOnSignal() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    // A second Ctrl-C during an orderly stop must not kill the process once
    // the signals are unblocked: take whatever is still pending first.
    while (Take() > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_saved->previous, nullptr);
}

int StopOnSignal::Wait() {
    sigset_t set = StopSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) return signal;
    }
}

int StopOnSignal::WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left < std::chrono::steady_clock::duration::zero()) left = {};
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        const sigset_t set = StopSignals();
        const int signal = sigtimedwait(&set, nullptr, &ts);
        if (signal > 0) return signal;
        if (errno == EAGAIN) return 0;
        // EINTR: another signal's handler ran; wait for the rest of the time.
    }
}

int StopOnSignal::Take() {
    const sigset_t set = StopSignals();
    const timespec now{0, 0};
    for (;;) {
        const int signal = sigtimedwait(&set, nullptr, &now);
        if (signal > 0) return signal;
        if (errno == EAGAIN) return 0;
    }
}

std::string StopOnSignal::Name(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGHUP) return "SIGHUP";
    return std::to_string(signal);
}

}  // namespace sevrin::platform
