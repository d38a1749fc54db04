#include "platform/MutexOutcome.h"

namespace sevrin::platform {

SingleInstanceLock::State MutexOutcome::Of(bool gotHandle, uint32_t error) {
    using State = SingleInstanceLock::State;
    if (gotHandle) return error == kAlreadyExists ? State::HeldElsewhere : State::Acquired;
    // A copy running elevated (or as another account of this session) made
    // the mutex with a DACL this token may not open: it is held, not broken.
    // Counting it as a failure would start a second window and bridge.
    return error == kAccessDenied ? State::HeldElsewhere : State::Failed;
}

}  // namespace sevrin::platform
