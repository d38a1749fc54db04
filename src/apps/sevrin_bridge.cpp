// The bridge without a window: for terminals, services, tests and demos.
#include <iostream>
#include <string>
#include <vector>

#include "core/MainProcess.h"
#include "platform/StopOnSignal.h"
#include "shell/BridgeCommandLine.h"
#include "shell/BridgeSetup.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked
    // signals and only the main thread sees them.
    sevrin::platform::StopOnSignal stopSignal;

    const sevrin::BridgeCommandLine commandLine =
        sevrin::BridgeCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
        case sevrin::BridgeCommandLine::Action::Help:
            std::cout << sevrin::BridgeCommandLine::Usage() << std::endl;
            return 0;
        case sevrin::BridgeCommandLine::Action::Version:
            std::cout << "sevrin-bridge " << SEVRIN_VERSION << std::endl;
            return 0;
        case sevrin::BridgeCommandLine::Action::Error:
            std::cerr << commandLine.error << std::endl;
            return 2;
        case sevrin::BridgeCommandLine::Action::Run:
            break;
    }

    sevrin::MainProcess bridge(sevrin::BridgeSetup::FromCommandLine(commandLine));
    bridge.Start();
    stopSignal.Wait();
    return 0;  // the bridge stops in order as it goes out of scope
}
