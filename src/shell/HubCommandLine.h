#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/FrpListen.h"
#include "config/FrpSettings.h"

namespace sevrin {

// The command line of frp-hub, the bus on its own: where it listens and how
// many programs it takes. Parsing never exits or prints.
class HubCommandLine {
public:
    enum class Action { Run, Help, Version, Error };

    // args excludes the program name.
    static HubCommandLine Parse(const std::vector<std::string>& args);
    static std::string Usage();

    Action action = Action::Run;
    std::string error;  // one line, for Action::Error

    FrpListen listen;  // loopback and the protocol's port unless told
    std::optional<std::string> logFile;
    int maxClients = FrpSettings::kDefaultMaxClients;
    std::vector<std::string> allowOrigins;
    std::vector<std::string> hostNames;
};

}  // namespace sevrin
