#pragma once

#include <string>

namespace sevrin::platform {

// True when the file exists and its permissions let users other than its
// owner read it (POSIX group or other read bits). Always false where the
// platform has no such bits.
bool IsReadableByOthers(const std::string& path);

}  // namespace sevrin::platform
