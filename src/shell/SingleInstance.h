#pragma once

#include <string>

#include "platform/SingleInstanceLock.h"

namespace sevrin {

// Only one copy of the desktop app runs per user. Held for the life of the
// process; a second copy ends at once, without a window and without a word.
class SingleInstance {
public:
    static constexpr const char* kLockName = "DravixForCreativeGolf";

    // directory: where the lock file lives (empty: the platform's choice).
    explicit SingleInstance(const std::string& directory = {});

    // False only when another copy holds the lock. Any other trouble with
    // the lock lets this copy run (with one line on stderr): a broken lock
    // must never keep the user from the bridge.
    bool MayRun() const {
        return m_lock.GetState() != platform::SingleInstanceLock::State::HeldElsewhere;
    }

private:
    platform::SingleInstanceLock m_lock;
};

}  // namespace sevrin
