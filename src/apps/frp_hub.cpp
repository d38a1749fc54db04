// frp-hub: the Flight Relay Protocol bus on its own, for a venue's network.
#include <string>

#include "base/Log.h"
#include "base/Version.h"
#include "frp/FrpEndpoint.h"
#include "frp/FrpHub.h"
#include "platform/CommandLine.h"
#include "platform/StandardStream.h"
#include "platform/StopOnSignal.h"
#include "shell/HubCommandLine.h"

// Turns the command line into hub options, starts one hub and keeps it running until a signal
// arrives, then stops it and closes the log file. Help and version end with status 0, a command
// line in error with 2, and a hub that cannot start with 1.
int main(int argc, char** argv) {
    using namespace sevrin;
    // First, so that every thread started later leaves the signals to main.
    platform::StopOnSignal signals;
    Log::SetStreamWriter(platform::WriteStandardStream);

    const HubCommandLine commandLine = HubCommandLine::Parse(platform::Utf8Arguments(argc, argv));
    switch (commandLine.action) {
        case HubCommandLine::Action::Help:
            Log::OutLines(HubCommandLine::Usage());
            return 0;
        case HubCommandLine::Action::Version:
            Log::Out(std::string("frp-hub ") + SEVRIN_VERSION);
            return 0;
        case HubCommandLine::Action::Error:
            Log::Err(commandLine.error);
            return 2;
        case HubCommandLine::Action::Run:
            break;
    }
    // Opened only once the action is Run, so help, version and argument errors touch no log file.
    // Both returns below close it.
    if (commandLine.logFile) Log::OpenFile(*commandLine.logFile);

    FrpHubOptions options;
    options.address = commandLine.listen.address;
    options.port = commandLine.listen.port;
    options.maxClients = commandLine.maxClients;
    options.allowOrigins = commandLine.allowOrigins;
    options.hostNames = commandLine.hostNames;
    // Nothing else runs here: the hub need not give way.
    options.belowNormalPriority = false;
    FrpHub hub(options, {});
    std::string error;
    if (!hub.Start(error)) {
        Log::Err("frp-hub: cannot listen on " + commandLine.listen.Text() + " (" + error + ")");
        Log::CloseFile();
        return 1;
    }
    // The address is as asked for, but the port comes from the started hub: when port 0 is
    // requested the system picks a free one, and the URL must name that.
    FrpListen where = commandLine.listen;
    where.port = hub.Port();
    Log::Out("frp-hub: passing messages on " + where.Url());
    // Loopback is reachable from this machine alone; any other address gets an extra line on the
    // error stream, and the hub runs on.
    if (!where.IsLoopback()) Log::Err(FrpEndpoint::OpenNetworkLine(where.Text()));
    const int signal = signals.Wait();
    Log::Out("frp-hub: stopping on " + platform::StopOnSignal::Name(signal));
    hub.Stop({});
    Log::CloseFile();
    return 0;
}
