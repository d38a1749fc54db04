/*
 * Gives the Windows answer, a fixed no without a system call.
 */
#include "platform/ListenAddress.h"

namespace sevrin::platform {

bool ReuseListenAddress() {
    return false;
}

}  // namespace sevrin::platform
