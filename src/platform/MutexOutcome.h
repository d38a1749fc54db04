#pragma once

#include <cstdint>

#include "platform/SingleInstanceLock.h"

namespace sevrin::platform {

// What a named-mutex create call's result means for the lock, apart from the
// call itself so that every build tests it. The error numbers are the
// system's own (winerror.h).
struct MutexOutcome {
    static constexpr uint32_t kAccessDenied = 5;     // ERROR_ACCESS_DENIED
    static constexpr uint32_t kAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

    // gotHandle: the call returned a handle; error: the thread's last error
    // right after it.
    static SingleInstanceLock::State Of(bool gotHandle, uint32_t error);
};

}  // namespace sevrin::platform
