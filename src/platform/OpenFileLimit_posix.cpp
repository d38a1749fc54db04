#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

namespace sevrin::platform {

std::size_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // No limit at all is as good as a very large one.
    constexpr rlim_t kLargest = 1 << 20;
    return static_cast<std::size_t>(limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kLargest
                                        ? kLargest
                                        : limit.rlim_cur);
}

}  // namespace sevrin::platform
