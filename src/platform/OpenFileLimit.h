#pragma once

#include <cstddef>

namespace sevrin::platform {

// How many descriptors (files and sockets) the process may hold, after
// raising its soft limit to the hard one: a server sized by it can never
// take what the rest of the process needs. 0 where the system sets sockets
// no such limit (Windows). Raising is harmless to repeat.
std::size_t RaiseOpenFileLimit();

}  // namespace sevrin::platform
