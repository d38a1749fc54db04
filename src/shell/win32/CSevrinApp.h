#pragma once

#include "core/MainProcessOptions.h"
#include "shell/StatusWindowModel.h"

namespace sevrin {

// The Windows desktop app's start: the common controls, the single-instance
// rule by the named mutex, then the status window until it ends.
class CSevrinApp {
public:
    static constexpr const char* kMutexName = "DravixForCreativeGolf";
    // The window a second copy looks for. The status window's caption is
    // another, so a running copy's window is never touched.
    static constexpr const char* kOtherCopyWindow = "DravixForCreativeGolf-1.1";
    static constexpr const char* kBridgeRunningElsewhereText =
        "A Sevrin bridge is already running for this user.";

    CSevrinApp();
    // The mutex stays held until here, the end of the process.
    ~CSevrinApp();
    CSevrinApp(const CSevrinApp&) = delete;
    CSevrinApp& operator=(const CSevrinApp&) = delete;

    // Takes the named mutex. False when another copy holds it: that copy's
    // window look-up has been done and this one should end at once, with
    // status 0 and without a window. Any other trouble with the mutex lets
    // this copy run.
    bool FirstCopy();

    // The status window, modal to the process; its exit status.
    int Run(MainProcessOptions options, StatusWindowOptions window);
    // A headless bridge of this user holds the bridge lock: say so and end.
    int ReportBridgeRunningElsewhere();

private:
    void* m_mutex = nullptr;
};

}  // namespace sevrin
