/*
 * Sends a byte range over a stream socket by looping over SendSomeNow, and waits in WaitWritable
 * when the socket would block. The count of bytes sent is also the offset of the next send. With a
 * stall timeout, each send that does not fail moves the deadline, so it measures a standstill and
 * not the whole transfer.
 */
#include "platform/SendAll.h"

#include <algorithm>
#include <climits>

namespace sevrin::platform {

SendAllResult SendAll(SocketHandle s, const char* data, std::size_t length,
                      std::optional<std::chrono::milliseconds> stallTimeout) {
    using Clock = std::chrono::steady_clock;
    SendAllResult result;
    auto deadline = Clock::now() + stallTimeout.value_or(std::chrono::milliseconds{0});
    while (result.sent < length) {
        const long n = SendSomeNow(s, data + result.sent, length - result.sent);
        if (n >= 0) {
            result.sent += static_cast<std::size_t>(n);
            if (stallTimeout) deadline = Clock::now() + *stallTimeout;
            continue;
        }
        result.error = LastSocketError();
        if (IsInterruptedError(result.error)) continue;
        if (!IsWouldBlockError(result.error)) {
            result.outcome = SendAllResult::Outcome::Failed;
            return result;
        }
        int waitMs = -1;  // no limit
        if (stallTimeout) {
            // Rounded up, since 0.4 ms cut to 0 would end the call as stalled before its deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.outcome = SendAllResult::Outcome::Stalled;
                return result;
            }
            waitMs =
                static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
        }
        // A wait that runs out is not judged here: the loop tries one more send, and the deadline
        // check above decides.
        if (WaitWritable(s, waitMs) < 0) {
            result.error = LastSocketError();
            if (!IsInterruptedError(result.error)) {
                result.outcome = SendAllResult::Outcome::Failed;
                return result;
            }
        }
    }
    // An earlier round may have left a would-block or interrupted code here.
    result.error = 0;
    return result;
}

}  // namespace sevrin::platform
