/*
 * Gives the POSIX answer, a fixed yes without a system call.
 */
#include "platform/ListenAddress.h"

namespace sevrin::platform {

bool ReuseListenAddress() {
    return true;
}

}  // namespace sevrin::platform
