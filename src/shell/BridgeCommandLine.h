#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/FrpListen.h"
#include "config/FrpUrl.h"
#include "config/OutputConfig.h"
#include "platform/UserFolders.h"

namespace sevrin {

// The command line of the headless bridge. Parsing never exits or prints:
// the caller decides what to do with the result.
class BridgeCommandLine {
public:
    enum class Action { Run, Help, Version, Error };

    // args excludes the program name.
    static BridgeCommandLine Parse(const std::vector<std::string>& args);
    // The help text, naming the folders as this system does.
    static std::string Usage();
    static std::string Usage(platform::UserFolders::Naming naming);

    Action action = Action::Run;
    std::string error;  // one line, for Action::Error

    std::optional<std::string> simulator;  // gspro, protee, e6 or creativegolf
    // --output, in order: every output, replacing the settings file's; the
    // first is what simulator, simHost and simPort change.
    std::vector<OutputConfig> outputs;
    std::optional<std::string> settingsFile;
    std::optional<std::string> simHost;
    std::optional<int> simPort;
    std::optional<std::chrono::milliseconds> shotWindow;  // GSPro's; 0: ball and club apart
    std::vector<std::string> discoveryTargets;
    std::optional<std::string> logFile;  // a copy of every log line goes here
    std::optional<std::string> shotLog;  // one CSV row per shot goes here
    std::optional<FrpListen> frp;        // shots shared with other programs
    std::vector<FrpUrl> frpConnect;      // hubs to share them with
};

}  // namespace sevrin
