#pragma once

#include <string>
#include <vector>

#include "simlistener/SimListener.h"

namespace sevrin {

// The command line of sim-listener.
class ListenerCommandLine {
public:
    enum class Action { Run, Help, Error };
    struct Parsed {
        Action action = Action::Run;
        SimListenerOptions options;
        std::string error;  // one line, for Action::Error
    };

    // args: the arguments after the program name. Loads --settings too.
    static Parsed Parse(const std::vector<std::string>& args);
    static std::string Usage();
};

}  // namespace sevrin
