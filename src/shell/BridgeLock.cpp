/*
 * Takes the lock while constructing and logs a line when the attempt itself failed.
 */
#include "shell/BridgeLock.h"

#include "base/Log.h"

namespace sevrin {

BridgeLock::BridgeLock(const std::string& directory) : m_lock(kLockName, directory) {
    if (m_lock.GetState() == platform::SingleInstanceLock::State::Failed) {
        Log::Err("One-bridge-per-user check skipped: " + m_lock.Error());
    }
}

}  // namespace sevrin
