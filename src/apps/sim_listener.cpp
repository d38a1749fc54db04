// sim-listener: plays one of the simulators and prints what arrives.
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/CommandLine.h"
#include "platform/StandardStream.h"
#include "platform/StopOnSignal.h"
#include "simlistener/ListenerCommandLine.h"
#include "simlistener/SimListener.h"

int main(int argc, char** argv) {
    using namespace sevrin;
    // First, so that every thread started later leaves the signals to main.
    platform::StopOnSignal signals;
    Log::SetStreamWriter(platform::WriteStandardStream);

    const ListenerCommandLine::Parsed parsed =
        ListenerCommandLine::Parse(platform::Utf8Arguments(argc, argv));
    if (parsed.action == ListenerCommandLine::Action::Help) {
        Log::OutLines(ListenerCommandLine::Usage());
        return 0;
    }
    if (parsed.action == ListenerCommandLine::Action::Error) {
        Log::Err("sim-listener: " + parsed.error + " (see --help)");
        return 2;
    }

    SimListener listener(parsed.options);
    if (!listener.Start()) return 1;
    const int signal = signals.Wait();
    Log::Out("stopping on " + platform::StopOnSignal::Name(signal));
    listener.Stop();
    return 0;
}
