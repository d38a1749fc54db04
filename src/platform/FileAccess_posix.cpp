#include <sys/stat.h>

#include "platform/FileAccess.h"

namespace sevrin::platform {

bool IsReadableByOthers(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace sevrin::platform
