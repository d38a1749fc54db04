#pragma once

#include <atomic>
#include <string>

namespace sevrin {

// Reports the outcome of a socket's sends only when it changes: one line when
// sending starts failing or fails with another error, one when it works
// again. Discovery sends twice a second forever; a lasting failure (no route,
// a socket that could not be bound) must not flood the log.
class SendFailureLog {
public:
    // destination names where the sends go, for the recovery line.
    explicit SendFailureLog(std::string destination);

    // error: the system's error number of a failed send, 0 for a send that
    // worked. Safe to call from several threads.
    void Report(int error);

private:
    const std::string m_destination;
    std::atomic<int> m_lastError{0};
};

}  // namespace sevrin
