// The bridge without a window: for terminals, services, tests and demos.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Version.h"
#include "core/BridgeObservers.h"
#include "core/MainProcess.h"
#include "frp/FrpEndpoint.h"
#include "platform/CommandLine.h"
#include "platform/StandardStream.h"
#include "platform/StopOnSignal.h"
#include "shell/BridgeCommandLine.h"
#include "shell/BridgeLock.h"
#include "shell/BridgeSetup.h"
#include "shell/ClubChoice.h"
#include "shell/DiscoveryPortsCheck.h"
#include "shell/PageAddress.h"
#include "shell/ShotLog.h"
#include "web/SessionPage.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked
    // signals and only the main thread sees them.
    sevrin::platform::StopOnSignal stopSignal;
    sevrin::Log::SetStreamWriter(sevrin::platform::WriteStandardStream);

    const sevrin::BridgeCommandLine commandLine =
        sevrin::BridgeCommandLine::Parse(sevrin::platform::Utf8Arguments(argc, argv));
    switch (commandLine.action) {
        case sevrin::BridgeCommandLine::Action::Help:
            sevrin::Log::OutLines(sevrin::BridgeCommandLine::Usage());
            return 0;
        case sevrin::BridgeCommandLine::Action::Version:
            sevrin::Log::Out(std::string("sevrin-bridge ") + SEVRIN_VERSION);
            return 0;
        case sevrin::BridgeCommandLine::Action::Error:
            sevrin::Log::Err(commandLine.error);
            return 2;
        case sevrin::BridgeCommandLine::Action::Run:
            break;
    }

    // Before the settings are read or any port is bound.
    const sevrin::BridgeLock lock;
    if (lock.HeldElsewhere()) {
        sevrin::Log::Err(sevrin::BridgeLock::kHeldElsewhereLine);
        return sevrin::BridgeLock::kExitStatus;
    }

    // Before the settings are read, so that their lines are in the file too.
    // A file that cannot be opened is reported and the bridge runs on.
    if (commandLine.logFile) sevrin::Log::OpenFile(*commandLine.logFile);
    // Made before the bridge, so that it outlives the bridge's last call; a
    // file that cannot be opened is reported likewise.
    std::unique_ptr<sevrin::ShotLog> shotLog;
    if (commandLine.shotLog) shotLog = std::make_unique<sevrin::ShotLog>(*commandLine.shotLog);
    const std::string shotLogPath = commandLine.shotLog.value_or(std::string());
    sevrin::FrpSettings frpSettings;
    sevrin::MainProcessOptions options = sevrin::BridgeSetup::FromCommandLine(
        commandLine, sevrin::ConfigFileLookup::ForCurrentUser(), &frpSettings);
    // Another user's bridge (or the service) is not seen by the lock above.
    if (const uint16_t port = sevrin::DiscoveryPortsCheck::FirstPortInUse(options)) {
        sevrin::Log::Err(sevrin::DiscoveryPortsCheck::HeldLine(port));
        sevrin::Log::CloseFile();
        return sevrin::DiscoveryPortsCheck::kExitStatus;
    }
    // The golfer's club: the last pick, and the page's picks through the bus.
    sevrin::ClubChoice club(sevrin::ClubChoice::DefaultFile());
    // Made before the bridge too; stopped after it, so that the bridge's
    // last shot goes out before the goodbye.
    std::shared_ptr<sevrin::FrpEndpoint> frp;
    std::shared_ptr<sevrin::SessionPage> page;
    if (frpSettings.Active()) {
        sevrin::FrpEndpointOptions frpOptions = sevrin::FrpEndpointOptions::From(
            frpSettings, sevrin::FrpEndpoint::DefaultActorIdFile());
        frpOptions.turn = club.Picked();
        if (frpOptions.listen) page = sevrin::BridgeSetup::ServeSessionPage(frpOptions, shotLogPath);
        frp = std::make_shared<sevrin::FrpEndpoint>(std::move(frpOptions));
        frp->SetSelectHandler([&club](const sevrin::ClubInHand& turn) { club.Choose(turn); });
        if (!frp->Start()) {
            frp.reset();
        } else {
            club.SetEndpoint(frp);
            if (frp->Port() != 0) {
                const std::string& address = frpSettings.listen->address;
                sevrin::Log::Out(sevrin::PageAddress::Line(
                    address, frp->Port(),
                    address == "0.0.0.0" ? sevrin::PageAddress::SystemAdapters()
                                         : std::vector<sevrin::AdapterInfo>{}));
            }
        }
    }
    sevrin::BridgeObservers observers;
    observers.Add(shotLog.get());
    observers.Add(frp.get());
    {
        sevrin::MainProcess bridge(std::move(options));
        bridge.SetClubHints(&club);
        if (!observers.Empty()) bridge.SetObserver(&observers);
        bridge.Start();
        stopSignal.Wait();
    }  // the bridge stops in order as it goes out of scope
    if (frp) frp->Stop();
    sevrin::Log::CloseFile();
    return 0;
}
