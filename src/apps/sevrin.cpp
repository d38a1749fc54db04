// The desktop app: one copy per user, a status window, the bridge behind it.
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/CommandLine.h"
#include "platform/StandardStream.h"
#include "platform/StopOnSignal.h"
#include "shell/DesktopLaunch.h"
#include "shell/DiscoveryPortsCheck.h"
#include "shell/ShotLog.h"
#include "shell/qt/CSevrinApp.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked
    // signals and the window's loop alone takes them.
    sevrin::platform::StopOnSignal stopSignal;
    sevrin::Log::SetStreamWriter(sevrin::platform::WriteStandardStream);

    const sevrin::DesktopLaunch launch(sevrin::platform::Utf8Arguments(argc, argv));
    if (launch.BridgeRunsElsewhere()) {
        sevrin::CSevrinApp app(argc, argv, stopSignal);
        return app.ReportBridgeRunningElsewhere();
    }
    if (!launch.ShouldRun()) return launch.ExitStatus();
    // Another user's bridge (or the service) is not seen by the per-user lock.
    if (const uint16_t port = sevrin::DiscoveryPortsCheck::FirstPortInUse(launch.Options())) {
        const std::string line = sevrin::DiscoveryPortsCheck::HeldLine(port);
        sevrin::Log::Err(line);
        sevrin::CSevrinApp app(argc, argv, stopSignal);
        return app.ReportBridgeRunningElsewhere(line);
    }
    // Outlives the window, whose model hands it every shot.
    std::unique_ptr<sevrin::ShotLog> shotLog;
    if (!launch.ShotLogPath().empty()) {
        shotLog = std::make_unique<sevrin::ShotLog>(launch.ShotLogPath());
    }
    sevrin::CSevrinApp app(argc, argv, stopSignal);
    sevrin::StatusWindowOptions window;
    window.settingsFile = launch.SettingsFilePath();
    window.logFile = launch.LogFilePath();
    window.alsoNotify = shotLog.get();
    window.frp = launch.Frp();
    window.shotLog = launch.ShotLogPath();
    return app.Run(launch.Options(), window);
}
