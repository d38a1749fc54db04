/*
 * Builds the bridge's options in layers: built-in defaults, then the settings file, then the
 * command line, then the discovery ports from the environment. FromCommandLine calls
 * FromSettingsFile for the lower layers and overwrites only what was given. When there are
 * outputs, the first one and senderKind are kept in step.
 */
#include "shell/BridgeSetup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/OptionReader.h"
#include "base/Utf8Path.h"
#include "config/OutputConfigs.h"
#include "config/SenderKind.h"
#include "config/SettingsFile.h"
#include "web/SessionPage.h"

namespace sevrin {

MainProcessOptions BridgeSetup::FromSettingsFile(const std::string& path, FrpSettings* frp) {
    const SettingsFile::Contents contents = SettingsFile(path).Load();
    if (frp) *frp = contents.frp;
    MainProcessOptions options;
    options.senderKind = contents.simulator;
    options.senderSettings = contents.sender;
    options.outputs = contents.outputs;
    if (!options.outputs.empty()) options.senderKind = options.outputs[0].kind;
    return options;
}

MainProcessOptions BridgeSetup::FromCommandLine(const BridgeCommandLine& commandLine,
                                                const ConfigFileLookup& lookup,
                                                FrpSettings* frp) {
    const std::string path = commandLine.settingsFile.value_or(lookup.Find(kSettingsFileName));
    // A file named on purpose that is not there is worth a word; the default
    // one is optional.
    std::error_code ignored;
    if (commandLine.settingsFile && !std::filesystem::exists(Utf8Path(path), ignored)) {
        Log::Err("Settings file " + path + " not found: using the built-in settings");
    }
    MainProcessOptions options = FromSettingsFile(path, frp);
    // Runs only when the caller asked for the sharing settings; otherwise the command line's FRP
    // options have no effect here.
    if (frp) {
        // The command line's choices win; the file's other FRP members stand.
        if (commandLine.frp || !commandLine.frpConnect.empty()) frp->stated = true;
        if (commandLine.frp) {
            frp->on = true;
            frp->listen = commandLine.frp;
        }
        if (!commandLine.frpConnect.empty()) {
            // Dialling listens only where --frp or the file asks for it.
            if (!frp->on) frp->listen.reset();
            frp->on = true;
            frp->connect = commandLine.frpConnect;
        }
    }
    options.addressFile = lookup.Find(options.addressFile);
    // Replaces the list before the overrides below, so --sim-port changes the first --output and
    // not the file's first output.
    if (!commandLine.outputs.empty()) options.outputs = commandLine.outputs;
    if (options.outputs.empty()) {
        // The result can be ignored: Parse has already refused unknown names, and on the other
        // path the kind stays as the file set it.
        if (commandLine.simulator) SenderKindFromName(*commandLine.simulator, options.senderKind);
        if (commandLine.simHost) options.senderSettings.host = *commandLine.simHost;
        if (commandLine.simPort) options.senderSettings.port = *commandLine.simPort;
    } else {
        // They keep meaning the first output.
        OutputConfig& first = options.outputs[0];
        if (commandLine.simulator) SenderKindFromName(*commandLine.simulator, first.kind);
        if (commandLine.simHost) first.host = *commandLine.simHost;
        if (commandLine.simPort) first.port = *commandLine.simPort;
        // Resolved after the overrides, so it sees the final first output. first refers into the
        // vector moved from here and must not be used afterwards.
        options.outputs = OutputConfigs::Resolve(std::move(options.outputs));
        options.senderKind = options.outputs[0].kind;
    }
    if (commandLine.shotWindow) options.senderSettings.gsproShotWindow = *commandLine.shotWindow;
    options.discoveryTargets = commandLine.discoveryTargets;
    if (const char* ports = std::getenv(kDiscoveryPortsVariable)) {
        if (!ApplyDiscoveryPorts(ports, options)) {
            Log::Err(std::string(kDiscoveryPortsVariable) + " '" + ports +
                     "' is not DEVICE:LOCAL (two port numbers); discovery keeps its own ports");
        }
    }
    return options;
}

// Both numbers are parsed before either is stored, so a failure changes nothing. "18000:0" sets
// destPort 18000 and firstLocalPort 0; "18000" fails for want of a colon, and "0:19000" because
// the device port must be at least 1.
bool BridgeSetup::ApplyDiscoveryPorts(const std::string& text, MainProcessOptions& options) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    long long device = 0;
    long long local = 0;
    if (!OptionReader::ParseNumber(text.substr(0, colon), 1, 65535, device) ||
        !OptionReader::ParseNumber(text.substr(colon + 1), 0, 65535, local)) {
        return false;
    }
    options.udp.destPort = static_cast<int32_t>(device);
    options.firstLocalPort = static_cast<int32_t>(local);
    return true;
}

std::string BridgeSetup::SettingsFileToWrite(const BridgeCommandLine& commandLine,
                                             const ConfigFileLookup& lookup) {
    return commandLine.settingsFile.value_or(lookup.PathToWrite(kSettingsFileName));
}

std::shared_ptr<SessionPage> BridgeSetup::ServeSessionPage(FrpEndpointOptions& options,
                                                           const std::string& shotLog) {
    SessionPageOptions pageOptions;
    pageOptions.shotLog = shotLog;
    auto page = std::make_shared<SessionPage>(pageOptions);
    page->Prepare();
    // The handler holds its own shared_ptr, so the page outlives the caller's copy for as long as
    // the handler exists.
    options.http = [page](const HttpRequest& request) { return page->Handle(request); };
    return page;
}

}  // namespace sevrin
