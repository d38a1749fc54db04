// dravix-emulator: an emulated launch monitor.
#include <string>
#include <vector>

#include "base/Log.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorCommandLine.h"
#include "platform/CommandLine.h"
#include "platform/StandardStream.h"
#include "platform/StopOnSignal.h"

// Runs the emulator that the arguments describe until a signal arrives, then stops it. The exit
// status is 0 after help or a signalled stop, 1 when the emulator does not start and 2 when the
// arguments are in error.
int main(int argc, char** argv) {
    using namespace sevrin;
    // First, so that every thread started later leaves the signals to main.
    platform::StopOnSignal signals;
    // Set before the arguments are parsed, so that usage and error lines already go through this
    // writer.
    Log::SetStreamWriter(platform::WriteStandardStream);

    const EmulatorCommandLine::Parsed parsed =
        EmulatorCommandLine::Parse(platform::Utf8Arguments(argc, argv));
    if (parsed.action == EmulatorCommandLine::Action::Help) {
        Log::OutLines(EmulatorCommandLine::Usage());
        return 0;
    }
    if (parsed.action == EmulatorCommandLine::Action::Error) {
        Log::Err("dravix-emulator: " + parsed.error + " (see --help)");
        return 2;
    }

    Emulator emulator(parsed.options);
    if (!emulator.Start()) return 1;
    const int signal = signals.Wait();
    Log::Out("stopping on " + platform::StopOnSignal::Name(signal));
    emulator.Stop();
    return 0;
}
