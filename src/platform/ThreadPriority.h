#pragma once

namespace sevrin::platform {

// Lets the calling thread yield the processor to the process's other
// threads when both want it: for work that must never delay the simulator's
// link. False when the system refused (the thread then runs as it was).
bool LowerCurrentThreadPriority();

}  // namespace sevrin::platform
