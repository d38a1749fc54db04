#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "platform/WakeEvent.h"

namespace sevrin::platform {
namespace {

bool Readable(int descriptor, int timeoutMs) {
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, timeoutMs) == 1 && (watched.revents & POLLIN) != 0;
}

// Raised from another thread, the event wakes a loop waiting on it; any
// number of raises is one wake, and a cleared event stays quiet.
TEST(WakeEventTest, RaisesWakeTheWatcherOnceUntilCleared) {
    WakeEvent wake;
    ASSERT_GE(wake.Descriptor(), 0);
    EXPECT_FALSE(Readable(wake.Descriptor(), 0));
    EXPECT_FALSE(wake.Clear());

    std::thread raiser([&] {
        wake.Raise();
        wake.Raise();
    });
    EXPECT_TRUE(Readable(wake.Descriptor(), 10000));
    raiser.join();
    EXPECT_TRUE(wake.Clear());
    EXPECT_FALSE(Readable(wake.Descriptor(), 0));
    EXPECT_FALSE(wake.Clear());
}

}  // namespace
}  // namespace sevrin::platform
