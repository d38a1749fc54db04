/*
 * Checks an interruptible sleep: it gives true after its full period and false once stopped, and a
 * stop stays in force for later sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/StopSignal.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

TEST(StopSignalTest, SleepRunsItsPeriodWhenNotStopped) {
    StopSignal stop;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop.SleepFor(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_FALSE(stop.IsStopped());
}

TEST(StopSignalTest, StopWakesASleeperAndLaterSleepsReturnAtOnce) {
    StopSignal stop;
    bool result = true;
    std::thread sleeper([&] { result = stop.SleepFor(std::chrono::hours(1)); });
    // Gives the sleeper time to start waiting; should it start late, the results below are the
    // same.
    std::this_thread::sleep_for(20ms);
    stop.Stop();
    sleeper.join();  // would hang for an hour if the wake-up were lost
    EXPECT_FALSE(result);
    EXPECT_TRUE(stop.IsStopped());
    EXPECT_FALSE(stop.SleepFor(std::chrono::hours(1)));
}

}  // namespace
}  // namespace sevrin
