#pragma once

#include <chrono>
#include <string>

namespace sevrin::platform {

unsigned long CurrentProcessId();

// Waits until the process has ended, at most the timeout; true when it has
// ended (or never was).
bool WaitForProcessEnd(unsigned long pid, std::chrono::milliseconds timeout);

// Whether this system can start a program elevated (a consent prompt).
bool CanStartElevated();

enum class ElevatedStart { Started, Cancelled, Failed };
// Starts this program again elevated, with the command line given (already
// quoted); error gets the system's words when it fails.
ElevatedStart StartElevated(const std::string& commandLine, std::string& error);

}  // namespace sevrin::platform
