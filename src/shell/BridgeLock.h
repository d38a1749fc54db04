#pragma once

#include <string>

#include "platform/SingleInstanceLock.h"

namespace sevrin {

// One bridge per user, whichever program runs it (the desktop app or
// sevrin-bridge): a second one would lose the discovery ports to the first.
// Taken before anything binds and held for the life of the process.
class BridgeLock {
public:
    static constexpr const char* kLockName = "sevrin-bridge";
    // What a second headless bridge says before it ends with kExitStatus.
    static constexpr const char* kHeldElsewhereLine =
        "another Sevrin bridge is running for this user";
    static constexpr int kExitStatus = 3;

    // directory: where the lock file lives (empty: the platform's choice).
    explicit BridgeLock(const std::string& directory = {});

    // True only when another process holds the lock. Any other trouble with
    // the lock lets this bridge run (with one line on stderr): a broken lock
    // must never keep the user from the bridge.
    bool HeldElsewhere() const {
        return m_lock.GetState() == platform::SingleInstanceLock::State::HeldElsewhere;
    }

private:
    platform::SingleInstanceLock m_lock;
};

}  // namespace sevrin
