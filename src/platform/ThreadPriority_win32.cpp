/*
 * Sets the calling thread one step below normal, whatever priority it had before.
 */
#include "platform/ThreadPriority.h"

#include <windows.h>

namespace sevrin::platform {

bool LowerCurrentThreadPriority() {
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != FALSE;
}

}  // namespace sevrin::platform
