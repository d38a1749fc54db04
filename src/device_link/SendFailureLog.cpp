/*
 * Turns a stream of send results into log lines by comparing each result with the one before it.
 */
#include "device_link/SendFailureLog.h"

#include <utility>

#include "base/Log.h"
#include "platform/SocketApi.h"

namespace sevrin {

SendFailureLog::SendFailureLog(std::string destination) : m_destination(std::move(destination)) {}

void SendFailureLog::Report(int error) {
    // The exchange is one atomic step, so of two threads reporting the same new error only one
    // logs it.
    const int previous = m_lastError.exchange(error);
    if (error == previous) return;
    if (error != 0) {
        Log::Err("sendto failed: " + platform::ErrorNumberText(error));
    } else {
        Log::Out("sendto " + m_destination + " works again");
    }
}

}  // namespace sevrin
