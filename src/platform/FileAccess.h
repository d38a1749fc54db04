#pragma once

#include <string>

namespace sevrin::platform {

// True when the file exists and its permissions let users other than its
// owner read it: POSIX group or other read bits; on Windows a DACL entry
// granting read to Everyone, Users or Authenticated Users.
bool IsReadableByOthers(const std::string& path);

}  // namespace sevrin::platform
