#include "base/WaitClock.h"

namespace sevrin {
namespace {

class SteadyClock : public WaitClock {
public:
    time_point Now() const override { return std::chrono::steady_clock::now(); }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                   time_point deadline, const std::function<bool()>& done) override {
        return changed.wait_until(lock, deadline, done);
    }
};

}  // namespace

WaitClock& WaitClock::Steady() {
    // Never destroyed: threads of static objects may still wait on it at exit.
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
}

}  // namespace sevrin
