#pragma once

#include <string>

#include "base/Version.h"
#include "core/MainProcessOptions.h"
#include "shell/StatusWindowModel.h"

namespace sevrin {

// The Windows desktop app's start: the common controls, what a second copy
// does before it ends (the named mutex itself is DesktopLaunch's
// SingleInstance, the same lock the other front end takes), then the status
// window until it ends.
class CSevrinApp {
public:
    // The window a second copy looks for, as it always has. The status
    // window's caption is another, so this look-up never touches it.
    static constexpr const char* kOtherCopyWindow = "DravixForCreativeGolf-1.1";
    // The status window's caption (the resource script's, from the same
    // version): a second copy brings that window to the front.
    static constexpr const char* kStatusWindowCaption = "DravixForGSPro-" SEVRIN_VERSION;
    static constexpr const char* kBridgeRunningElsewhereText =
        "A Sevrin bridge is already running for this user.";

    CSevrinApp();
    CSevrinApp(const CSevrinApp&) = delete;
    CSevrinApp& operator=(const CSevrinApp&) = delete;

    // Another copy holds the single-instance mutex: the window look-up of a
    // second copy, then the running copy's window to the front (restored
    // when minimised); the second copy then ends at once, with status 0 and
    // without a window.
    static void LookUpOtherCopy();

    // The status window, modal to the process; its exit status.
    int Run(MainProcessOptions options, StatusWindowOptions window);
    // A headless bridge of this user holds the bridge lock: say so and end.
    // text: another bridge of this machine may be named instead.
    int ReportBridgeRunningElsewhere(const std::string& text = kBridgeRunningElsewhereText);
};

}  // namespace sevrin
