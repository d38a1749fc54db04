#pragma once

#include <string>

namespace sevrin::platform {

// An exclusive advisory lock on a file named after the lock (a named mutex
// on Windows), held for the object's lifetime. The kernel drops it when the
// process ends, however it ends, so a crashed copy never blocks the next
// start.
class SingleInstanceLock {
public:
    enum class State {
        Acquired,       // this object holds the lock
        HeldElsewhere,  // another holder has it: the caller should not run
        Failed,         // the lock file could not be used (reason in Error())
    };

    // directory empty: $XDG_RUNTIME_DIR (already private to the user), or
    // /tmp with the user id in the file name when that is unset. On Windows
    // the mutex lives in the session's own namespace and the directory, when
    // given, only makes its name distinct.
    explicit SingleInstanceLock(const std::string& name, const std::string& directory = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    State GetState() const { return m_state; }
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
    void* m_mutex = nullptr;  // Windows: the named mutex
    State m_state = State::Failed;
};

}  // namespace sevrin::platform
