/*
 * Shell helpers for the tests: running a command and collecting its output, quoting text for such
 * a command, and polling a link's state in sysfs. Failures come back as values, a status of -1 or
 * false, and it is for the caller to check them.
 */
#include "hostnet/linux/Shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace sevrin::test {

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    // Reads to end of file before pclose, so a command with much output cannot block on a full
    // pipe.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code: a command ending with exit 2 yields 512,
    // which WEXITSTATUS turns into 2. Death by a signal gives -1.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool WaitForOperState(const std::string& link, const std::string& state,
                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Opened anew each round to get a fresh value. If the link does not exist yet, the line
        // stays empty and the wait goes on.
        std::ifstream file("/sys/class/net/" + link + "/operstate");
        std::string current;
        std::getline(file, current);
        if (current == state) return true;
        // Checked after the comparison, so even a zero timeout reads the state once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace sevrin::test
