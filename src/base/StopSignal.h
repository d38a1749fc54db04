#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sevrin {

// The stop flag of a component that owns threads: periodic loops sleep on it
// and wake at once when the owner stops them.
class StopSignal {
public:
    void Stop();
    bool IsStopped() const { return m_stopped.load(); }

    // Sleeps for the period; returns false at once (or as soon as it happens)
    // when stopped, true when the whole period passed.
    bool SleepFor(std::chrono::milliseconds period);

private:
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace sevrin
