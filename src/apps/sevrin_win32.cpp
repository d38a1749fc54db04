// The Windows desktop app: one copy per user, a status window, the bridge
// behind it. Arguments from the wide command line, so that paths outside the
// ANSI code page survive; log lines as the other programs write them.
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/CommandLine.h"
#include "platform/StandardStream.h"
#include "shell/DesktopLaunch.h"
#include "shell/DiscoveryPortsCheck.h"
#include "shell/ShotLog.h"
#include "shell/win32/CSevrinApp.h"

int main(int argc, char** argv) {
    sevrin::Log::SetStreamWriter(sevrin::platform::WriteStandardStream);

    sevrin::CSevrinApp app;
    // Its single-instance lock comes first: a second copy reads no settings
    // and touches no network.
    const std::vector<std::string> args = sevrin::platform::Utf8Arguments(argc, argv);
    const sevrin::DesktopLaunch launch(args);
    if (launch.AnotherCopyRuns()) {
        sevrin::CSevrinApp::LookUpOtherCopy();
        return 0;
    }
    if (launch.BridgeRunsElsewhere()) return app.ReportBridgeRunningElsewhere();
    if (!launch.ShouldRun()) return launch.ExitStatus();
    // Another user's bridge (or the service) is not seen by the per-user lock.
    if (const uint16_t port = sevrin::DiscoveryPortsCheck::FirstPortInUse(launch.Options())) {
        const std::string line = sevrin::DiscoveryPortsCheck::HeldLine(port);
        sevrin::Log::Err(line);
        return app.ReportBridgeRunningElsewhere(line);
    }
    // Outlives the window, whose model hands it every shot.
    std::unique_ptr<sevrin::ShotLog> shotLog;
    if (!launch.ShotLogPath().empty()) {
        shotLog = std::make_unique<sevrin::ShotLog>(launch.ShotLogPath());
    }
    sevrin::StatusWindowOptions window;
    window.settingsFile = launch.SettingsFilePath();
    window.logFile = launch.LogFilePath();
    window.alsoNotify = shotLog.get();
    window.arguments = args;
    window.frp = launch.Frp();
    window.shotLog = launch.ShotLogPath();
    return app.Run(launch.Options(), window);
}
