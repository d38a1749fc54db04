#include "platform/OpenFileLimit.h"

namespace sevrin::platform {

// Winsock sockets are handles, bounded by memory rather than by a
// per-process table the size of the C runtime's.
std::size_t RaiseOpenFileLimit() {
    return 0;
}

}  // namespace sevrin::platform
