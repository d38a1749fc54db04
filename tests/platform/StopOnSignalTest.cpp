#include <gtest/gtest.h>

#include <csignal>

#include "platform/StopOnSignal.h"

namespace sevrin::platform {
namespace {

using namespace std::chrono_literals;

TEST(StopOnSignalTest, ASignalRaisedWhileBlockedIsWhatWaitReturns) {
    StopOnSignal signals;
    for (int signal : {SIGTERM, SIGINT}) {
        // Blocked, so it stays pending instead of ending the test program.
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_EQ(signals.Wait(), signal);
    }
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(signals.WaitFor(10s), SIGTERM);
}

TEST(StopOnSignalTest, WaitForGivesUpWithZero) {
    StopOnSignal signals;
    EXPECT_EQ(signals.WaitFor(20ms), 0);
    EXPECT_EQ(signals.WaitFor(0ms), 0);
}

}  // namespace
}  // namespace sevrin::platform
