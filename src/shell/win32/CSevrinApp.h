#pragma once

#include "core/MainProcessOptions.h"
#include "shell/StatusWindowModel.h"

namespace sevrin {

// The Windows desktop app's start: the common controls, what a second copy
// does before it ends (the named mutex itself is DesktopLaunch's
// SingleInstance, the same lock the other front end takes), then the status
// window until it ends.
class CSevrinApp {
public:
    // The window a second copy looks for. The status window's caption is
    // another, so a running copy's window is never touched.
    static constexpr const char* kOtherCopyWindow = "DravixForCreativeGolf-1.1";
    static constexpr const char* kBridgeRunningElsewhereText =
        "A Sevrin bridge is already running for this user.";

    CSevrinApp();
    CSevrinApp(const CSevrinApp&) = delete;
    CSevrinApp& operator=(const CSevrinApp&) = delete;

    // Another copy holds the single-instance mutex: the window look-up of a
    // second copy; it then ends at once, with status 0 and without a window.
    static void LookUpOtherCopy();

    // The status window, modal to the process; its exit status.
    int Run(MainProcessOptions options, StatusWindowOptions window);
    // A headless bridge of this user holds the bridge lock: say so and end.
    int ReportBridgeRunningElsewhere();
};

}  // namespace sevrin
