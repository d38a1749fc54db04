#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SingleInstanceLock.h"

namespace sevrin::platform {
namespace {

std::string LockPath(const std::string& name, const std::string& directory) {
    if (!directory.empty()) return directory + "/" + name + ".lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + name + ".lock";
    // /tmp is shared by every user: the user id keeps one user's copy from
    // blocking another's.
    return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& name, const std::string& directory)
    : m_path(LockPath(name, directory)) {
    // No symlink following and an owner check: in a shared directory another
    // user could otherwise plant the file and hold it to keep us from running.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = "cannot open lock file " + m_path + ": " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        m_error = "lock file " + m_path + " is not a regular file of this user";
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Acquired;
        return;
    }
    if (errno == EWOULDBLOCK) {
        m_state = State::HeldElsewhere;
    } else {
        m_error = "cannot lock " + m_path + ": " + std::strerror(errno);
    }
    ::close(m_fd);
    m_fd = -1;
}

SingleInstanceLock::~SingleInstanceLock() {
    // The file stays: removing it would race with a copy that has just opened
    // it and let two copies hold locks on different files.
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace sevrin::platform
