/*
 * Takes the lock on construction; a lock that failed is only logged, as MayRun refuses
 * HeldElsewhere alone.
 */
#include "shell/SingleInstance.h"

#include "base/Log.h"

namespace sevrin {

SingleInstance::SingleInstance(const std::string& directory) : m_lock(kLockName, directory) {
    if (m_lock.GetState() == platform::SingleInstanceLock::State::Failed) {
        Log::Err("Single-instance check skipped: " + m_lock.Error());
    }
}

}  // namespace sevrin
