#include <gtest/gtest.h>
#include <signal.h>
#include <windows.h>

#include <chrono>

#include "platform/StopOnSignal.h"

namespace sevrin::platform {
namespace {

using namespace std::chrono_literals;

// Only a lost event runs into it.
constexpr auto kGenerous = 20s;

// Each test is a process of its own under CTest: a console of its own keeps
// the Ctrl-C from reaching any other program.
bool OwnConsole() {
    ::FreeConsole();
    return ::AllocConsole() != FALSE;
}

TEST(StopOnSignalWin32Test, CtrlCIsTakenAsSigintAndTheProcessGoesOn) {
    ASSERT_TRUE(OwnConsole()) << "no console, error " << ::GetLastError();
    StopOnSignal stop;
    EXPECT_EQ(stop.Take(), 0);
    EXPECT_EQ(stop.WaitFor(0ms), 0);
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << ::GetLastError();
    const int signal = stop.WaitFor(kGenerous);
    EXPECT_EQ(signal, SIGINT);
    EXPECT_EQ(StopOnSignal::Name(signal), "SIGINT");
    // Taken once: nothing stays pending.
    EXPECT_EQ(stop.Take(), 0);

    // A later one is taken the same way.
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << ::GetLastError();
    EXPECT_EQ(stop.Wait(), SIGINT);
}

TEST(StopOnSignalWin32Test, EveryStopHasItsName) {
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {1, "SIGHUP"}, {SIGBREAK, "SIGBREAK"}, {7, "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(StopOnSignal::Name(c.signal), c.name) << c.signal;
}

}  // namespace
}  // namespace sevrin::platform
