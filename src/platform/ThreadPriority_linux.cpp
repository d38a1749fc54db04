#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace sevrin::platform {

bool LowerCurrentThreadPriority() {
    // Linux keeps a nice value per thread: this one alone gets less weight,
    // the rest of the process keeps its own.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return false;
    // Five steps: about a third of the weight of a normal thread, the way
    // Windows' below-normal is one step from normal.
    const int lower = now + 5 > 19 ? 19 : now + 5;
    return ::setpriority(PRIO_PROCESS, tid, lower) == 0;
}

}  // namespace sevrin::platform
