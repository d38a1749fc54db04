#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/BridgeCommands.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

// Requests run in order, off the posting thread; a stop waits for the one
// running, and nothing runs after it.
TEST(BridgeCommandsTest, RunsInOrderOffThisThreadAndStopWaitsForTheRunningOne) {
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    BridgeCommands commands;
    const auto record = [&](int n) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(n);
        threads.push_back(std::this_thread::get_id());
    };
    commands.Post([&] { record(1); });
    commands.Post([&] { record(2); });
    commands.Post([&] {
        started.set_value();
        released.wait();
        record(3);
    });
    started.get_future().wait();

    std::thread stopper([&] { commands.Stop(); });
    // The stop has to wait for the running request: let it finish.
    std::this_thread::sleep_for(50ms);
    release.set_value();
    stopper.join();
    commands.Post([&] { record(5); });  // after the stop: dropped

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    for (const std::thread::id& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace sevrin
