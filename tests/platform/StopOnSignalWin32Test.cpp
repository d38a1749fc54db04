#include <gtest/gtest.h>
#include <signal.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <future>
#include <thread>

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

// This process's end-session window: other test programs may run beside
// this one in the same session, each with a window of its own.
HWND OwnEndSessionWindow() {
    struct Search {
        HWND found = nullptr;
    } search;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (process != ::GetCurrentProcessId() || std::wstring(name) != L"SevrinEndSession") {
                return TRUE;
            }
            reinterpret_cast<Search*>(data)->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What the system sends every top-level window at logoff or shutdown: the
// query is allowed, the end stops the program as SIGTERM and is held until
// the program has stopped in order (the system ends it after the message).
TEST(StopOnSignalWin32Test, TheEndOfTheSessionIsTakenAsSigtermAndHeldUntilTheStop) {
    std::future<void> endSession;
    std::thread system;
    {
        StopOnSignal stop;
        HWND window = OwnEndSessionWindow();
        ASSERT_NE(window, nullptr) << "no end-session window";
        EXPECT_FALSE(::IsWindowVisible(window));
        EXPECT_EQ(::GetParent(window), nullptr);
        // A cancelled end (wParam FALSE) stops nothing.
        ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        EXPECT_EQ(stop.Take(), 0);
        EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);

        std::promise<void> answered;
        endSession = answered.get_future();
        system = std::thread([window, answered = std::move(answered)]() mutable {
            ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            answered.set_value();
        });
        EXPECT_EQ(stop.WaitFor(kGenerous), SIGTERM);
        // Not answered before the program's own stop is done.
        EXPECT_EQ(endSession.wait_for(0ms), std::future_status::timeout);
    }
    EXPECT_EQ(endSession.wait_for(kGenerous), std::future_status::ready);
    if (system.joinable()) system.join();
    EXPECT_EQ(OwnEndSessionWindow(), nullptr) << "the window outlived its StopOnSignal";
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
