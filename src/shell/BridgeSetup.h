#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/FrpSettings.h"
#include "core/MainProcessOptions.h"
#include "frp/FrpEndpoint.h"
#include "shell/BridgeCommandLine.h"
#include "shell/ConfigFileLookup.h"

namespace sevrin {

class SessionPage;

// Turns the settings file (and, for the headless bridge, its command line)
// into the bridge's options. Problems with the file are reported by the
// reader; the bridge then runs on defaults.
class BridgeSetup {
public:
    static constexpr const char* kSettingsFileName = "sevrin.json";
    // For test runs of the programs: "DEVICE:LOCAL" moves discovery off its
    // fixed ports (the device's 18000 and the bridge's from 19000; LOCAL 0:
    // free ones), so that two runs on one machine never meet.
    static constexpr const char* kDiscoveryPortsVariable = "SEVRIN_DISCOVERY_PORTS";

    // The desktop app: the settings file in the working directory. frp, when
    // given, receives how shots are shared (FrpSettings::on false: not).
    static MainProcessOptions FromSettingsFile(const std::string& path = kSettingsFileName,
                                               FrpSettings* frp = nullptr);
    // Both programs: the settings file named on the command line (or the
    // default one, found by the lookup, as is the address file), then the
    // command line's overrides.
    static MainProcessOptions FromCommandLine(
        const BridgeCommandLine& commandLine,
        const ConfigFileLookup& lookup = ConfigFileLookup::ForCurrentUser(),
        FrpSettings* frp = nullptr);
    // The discovery ports of kDiscoveryPortsVariable's text; false (options
    // untouched) for anything but two port numbers.
    static bool ApplyDiscoveryPorts(const std::string& text, MainProcessOptions& options);
    // The settings file a change made in the window is written to: the one
    // named on the command line, else the one the bridge read, else a new
    // one in the user's folder.
    static std::string SettingsFileToWrite(
        const BridgeCommandLine& commandLine,
        const ConfigFileLookup& lookup = ConfigFileLookup::ForCurrentUser());
    // Has the endpoint serve the session page over shotLog (empty: live
    // shots only) on its port. The shot log is read here, on the calling
    // thread, so that the first page does not wait for it; the endpoint's
    // handler shares the page.
    static std::shared_ptr<SessionPage> ServeSessionPage(FrpEndpointOptions& options,
                                                         const std::string& shotLog);
};

}  // namespace sevrin
