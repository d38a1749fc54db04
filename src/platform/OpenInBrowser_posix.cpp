#include "platform/OpenInBrowser.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sevrin::platform {
namespace {

bool IsWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// xdg-open on PATH, so that a missing one is said rather than lost in the
// detached child.
bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string folders(path);
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string file = folders.substr(start, end - start) + "/" + program;
        struct stat info {};
        if (end > start && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(file.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

bool OpenInBrowser(const std::string& url, std::string& error) {
    if (!IsWebAddress(url)) {
        error = "not a web address: " + url;
        return false;
    }
    if (!OnPath("xdg-open")) {
        error = "xdg-open is not installed (package xdg-utils)";
        return false;
    }
    // Twice forked, so that the browser is nobody's child here: nothing to
    // reap, and it outlives the bridge. Between fork and exec only calls that
    // are safe in a child of a threaded program.
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot start xdg-open: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // The browser must not keep the bridge's sockets open (its
            // listening port above all) after the bridge ends.
            if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
                const long last = ::sysconf(_SC_OPEN_MAX);
                for (long fd = 3; fd < last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
            }
            char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()),
                                  nullptr};
            ::execvp("xdg-open", argv);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "cannot start xdg-open";
        return false;
    }
    return true;
}

}  // namespace sevrin::platform
