// The desktop app: one copy per user, a status window, the bridge behind it.
#include <string>
#include <vector>

#include "shell/DesktopLaunch.h"
#include "shell/qt/CSevrinApp.h"

int main(int argc, char** argv) {
    const sevrin::DesktopLaunch launch(std::vector<std::string>(argv + 1, argv + argc));
    if (!launch.ShouldRun()) return launch.ExitStatus();
    sevrin::CSevrinApp app(argc, argv);
    return app.Run(launch.Options());
}
