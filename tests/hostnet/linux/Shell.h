#pragma once

#include <chrono>
#include <string>

namespace sevrin::test {

struct CommandResult {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a command line through /bin/sh.
CommandResult RunCommand(const std::string& command);

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// Waits until /sys/class/net/<link>/operstate reads the state (as seen by this
// process) or the timeout passes; the kernel applies state changes a little
// after the command that caused them.
bool WaitForOperState(const std::string& link, const std::string& state,
                      std::chrono::milliseconds timeout);

}  // namespace sevrin::test
