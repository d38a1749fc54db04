#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sevrin {

// The time a component's timed waits run on: the steady clock, or a test's
// own clock that moves only when the test says so.
class WaitClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~WaitClock() = default;
    virtual time_point Now() const = 0;
    // Waits on changed, with lock held, until done holds or this clock
    // reaches the deadline; returns done(). Whoever makes done true notifies
    // changed, as for any condition variable.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                           time_point deadline, const std::function<bool()>& done) = 0;

    // The steady clock; shared, and never destroyed before its users.
    static WaitClock& Steady();
};

}  // namespace sevrin
