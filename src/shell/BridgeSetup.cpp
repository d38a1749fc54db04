#include "shell/BridgeSetup.h"

#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Utf8Path.h"
#include "config/OutputSpecs.h"
#include "config/SenderKind.h"
#include "config/SettingsFile.h"

namespace sevrin {

MainProcessOptions BridgeSetup::FromSettingsFile(const std::string& path,
                                                 std::optional<FrpListen>* frp) {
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
                                                std::optional<FrpListen>* frp) {
    const std::string path = commandLine.settingsFile.value_or(lookup.Find(kSettingsFileName));
    // A file named on purpose that is not there is worth a word; the default
    // one is optional.
    std::error_code ignored;
    if (commandLine.settingsFile && !std::filesystem::exists(Utf8Path(path), ignored)) {
        Log::Err("Settings file " + path + " not found: using the built-in settings");
    }
    MainProcessOptions options = FromSettingsFile(path, frp);
    if (frp && commandLine.frp) *frp = commandLine.frp;
    options.addressFile = lookup.Find(options.addressFile);
    if (!commandLine.outputs.empty()) options.outputs = commandLine.outputs;
    if (options.outputs.empty()) {
        if (commandLine.simulator) SenderKindFromName(*commandLine.simulator, options.senderKind);
        if (commandLine.simHost) options.senderSettings.host = *commandLine.simHost;
        if (commandLine.simPort) options.senderSettings.port = *commandLine.simPort;
    } else {
        // They keep meaning the first output.
        OutputSpec& first = options.outputs[0];
        if (commandLine.simulator) SenderKindFromName(*commandLine.simulator, first.kind);
        if (commandLine.simHost) first.host = *commandLine.simHost;
        if (commandLine.simPort) first.port = *commandLine.simPort;
        options.outputs = OutputSpecs::Resolve(std::move(options.outputs));
        options.senderKind = options.outputs[0].kind;
    }
    if (commandLine.shotWindow) options.senderSettings.gsproShotWindow = *commandLine.shotWindow;
    options.discoveryTargets = commandLine.discoveryTargets;
    return options;
}

std::string BridgeSetup::SettingsFileToWrite(const BridgeCommandLine& commandLine,
                                             const ConfigFileLookup& lookup) {
    return commandLine.settingsFile.value_or(lookup.PathToWrite(kSettingsFileName));
}

}  // namespace sevrin
