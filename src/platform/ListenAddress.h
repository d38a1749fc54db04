#pragma once

namespace sevrin::platform {

// Whether a server should set SO_REUSEADDR before it binds: on POSIX it lets
// a restarted server take its port back while old connections linger in
// TIME_WAIT; on Windows the option would let another program take the port
// over, and binding past TIME_WAIT works without it.
bool ReuseListenAddress();

}  // namespace sevrin::platform
