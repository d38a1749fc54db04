#pragma once

namespace sevrin::platform {

// Turns SIGINT, SIGTERM and SIGHUP into a byte on a pipe so that an event
// loop can watch the returned descriptor and shut down in order instead of
// dying mid-way (an added host address would stay behind). Installs the
// handlers once per process; returns the read end, or -1 on failure.
int ShutdownSignalDescriptor();

// Reads what is pending on the descriptor so that it can fire again.
void DrainShutdownSignals(int descriptor);

}  // namespace sevrin::platform
