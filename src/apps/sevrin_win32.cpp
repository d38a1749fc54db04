// The Windows desktop app: one copy per user, a status window, the bridge
// behind it. Wide arguments, so that paths outside the ANSI code page survive.
#include <memory>
#include <string>
#include <vector>

#include "base/WideText.h"
#include "shell/DesktopLaunch.h"
#include "shell/ShotLog.h"
#include "shell/win32/CSevrinApp.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(sevrin::WideToUtf8(argv[i]));

    sevrin::CSevrinApp app;
    // Its single-instance lock comes first: a second copy reads no settings
    // and touches no network.
    const sevrin::DesktopLaunch launch(args);
    if (launch.AnotherCopyRuns()) {
        sevrin::CSevrinApp::LookUpOtherCopy();
        return 0;
    }
    if (launch.BridgeRunsElsewhere()) return app.ReportBridgeRunningElsewhere();
    if (!launch.ShouldRun()) return launch.ExitStatus();
    // Outlives the window, whose model hands it every shot.
    std::unique_ptr<sevrin::ShotLog> shotLog;
    if (!launch.ShotLogPath().empty()) {
        shotLog = std::make_unique<sevrin::ShotLog>(launch.ShotLogPath());
    }
    sevrin::StatusWindowOptions window;
    window.settingsFile = launch.SettingsFilePath();
    window.logFile = launch.LogFilePath();
    window.alsoNotify = shotLog.get();
    return app.Run(launch.Options(), window);
}
