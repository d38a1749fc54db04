#include "base/StopSignal.h"

namespace sevrin {

void StopSignal::Stop() {
    {
        // Set under the mutex so a sleeper between its check and its wait
        // cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped.store(true);
    }
    m_wake.notify_all();
}

bool StopSignal::SleepFor(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, period, [this] { return m_stopped.load(); });
}

}  // namespace sevrin
