#pragma once

#include <string>
#include <vector>

#include "emulator/Emulator.h"

namespace sevrin {

// The command line of dravix-emulator.
class EmulatorCommandLine {
public:
    enum class Action { Run, Help, Error };
    struct Parsed {
        Action action = Action::Run;
        EmulatorOptions options;
        std::string error;  // one line, for Action::Error
    };

    // args: the arguments after the program name.
    static Parsed Parse(const std::vector<std::string>& args);
    static std::string Usage();
};

}  // namespace sevrin
