#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sevrin {

// Starting the desktop app again with the right to change addresses: the
// new copy gets this copy's arguments and is told to wait for this copy to
// end, which stops its bridge and releases its locks, before its own
// single-instance check.
class ElevatedRestart {
public:
    static constexpr const char* kWaitOption = "--wait-for-pid";
    // How long the new copy waits at most; then it goes on, and a copy
    // still running makes it end as any second copy does.
    static constexpr std::chrono::milliseconds kWaitLimit{10000};

    // The new copy's arguments: kWaitOption and this process's id first,
    // then args without any kWaitOption of an earlier restart.
    static std::vector<std::string> Arguments(const std::vector<std::string>& args,
                                              unsigned long pid);
    // Removes kWaitOption and its process id from args; the id, when one
    // was given as a number.
    static std::optional<unsigned long> TakeWaitOption(std::vector<std::string>& args);
    // The arguments as one Windows command line that CommandLineToArgvW
    // splits back into the same words.
    static std::string CommandLine(const std::vector<std::string>& args);
};

}  // namespace sevrin
