#pragma once

#include <string>

namespace sevrin::platform {

// The system's own text for an error number (Win32 or Winsock), in UTF-8,
// without the trailing full stop; "error N" when it has none.
std::string SystemText(unsigned long code);

}  // namespace sevrin::platform
