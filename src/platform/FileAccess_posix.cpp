/*
 * Tells whether others may read a file, and replaces a file's text through a temporary file
 * renamed over it. Once that file exists, ReplaceFileContents carries one ok flag through its
 * steps: the first failure sets error and the later steps are skipped, but the descriptor is still
 * closed and the temporary file removed. The order matters: permissions, text, fsync, close, and
 * only then the rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileAccess.h"

namespace sevrin::platform {
namespace {

// Reads errno, so it must run straight after the call that failed.
std::string Reason(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

bool IsReadableByOthers(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool ReplaceFileContents(const std::string& path, const std::string& text, std::string& error) {
    // mkstemp makes the file for the owner only, which is what a new file
    // holding credentials needs.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = Reason("cannot create a temporary file beside it");
        return false;
    }
    bool ok = true;
    struct stat old {};
    // When stat fails, the mode mkstemp gave stays. The mask drops the file type bits: 0100644
    // becomes 0644.
    if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        error = Reason("cannot copy its permissions");
        ok = false;
    }
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Reason("cannot write");
            ok = false;
            break;
        }
        // A write may take only part of the range; the next round goes on from there.
        done += static_cast<std::size_t>(n);
    }
    // The rename must not publish a file whose blocks are not on disk yet.
    if (ok && ::fsync(fd) != 0) {
        error = Reason("cannot write");
        ok = false;
    }
    // Close comes first in the test so that the descriptor is released after a failure too, while
    // the earlier error text is kept.
    if (::close(fd) != 0 && ok) {
        error = Reason("cannot write");
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = Reason("cannot replace it");
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace sevrin::platform

namespace sevrin::platform {

std::string RestrictToOwnerCommand(const std::string& path) {
    return "chmod 600 " + path;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace sevrin::platform
