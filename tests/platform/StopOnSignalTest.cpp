#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/StopOnSignal.h"

namespace sevrin::platform {
namespace {

using namespace std::chrono_literals;

// Ctrl-C, kill and a closed terminal all stop the program in order.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST(StopOnSignalTest, ASignalRaisedWhileBlockedIsWhatWaitReturns) {
    StopOnSignal signals;
    for (int signal : kStopSignals) {
        SCOPED_TRACE(StopOnSignal::Name(signal));
        // Blocked, so it stays pending instead of ending the test program.
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_EQ(signals.Wait(), signal);
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_EQ(signals.WaitFor(10s), signal);
    }
}

TEST(StopOnSignalTest, WaitForGivesUpWithZero) {
    StopOnSignal signals;
    EXPECT_EQ(signals.WaitFor(20ms), 0);
    EXPECT_EQ(signals.WaitFor(0ms), 0);
}

bool Readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

// What an event loop sees: the descriptor turns readable on a stop signal
// and quiet again once the signal is taken.
TEST(StopOnSignalTest, DescriptorIsReadableUntilTheSignalIsTaken) {
    StopOnSignal signals;
    ASSERT_GE(signals.Descriptor(), 0);
    EXPECT_FALSE(Readable(signals.Descriptor()));
    EXPECT_EQ(signals.Take(), 0);
    for (int signal : kStopSignals) {
        SCOPED_TRACE(StopOnSignal::Name(signal));
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(Readable(signals.Descriptor()));
        EXPECT_EQ(signals.Take(), signal);
        EXPECT_FALSE(Readable(signals.Descriptor()));
    }
}

// A pipe whose reader went away fails the write instead of killing the
// program, and keeps doing so after the object is gone.
TEST(StopOnSignalTest, AWriteToAPipeWithoutReaderFailsWithEpipe) {
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    {
        StopOnSignal signals;
        errno = 0;
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
    }
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
    std::signal(SIGPIPE, previous);
}

TEST(StopOnSignalTest, NamesTheStopSignals) {
    EXPECT_EQ(StopOnSignal::Name(SIGINT), "SIGINT");
    EXPECT_EQ(StopOnSignal::Name(SIGTERM), "SIGTERM");
    EXPECT_EQ(StopOnSignal::Name(SIGHUP), "SIGHUP");
    EXPECT_EQ(StopOnSignal::Name(SIGUSR1), std::to_string(SIGUSR1));
}

}  // namespace
}  // namespace sevrin::platform
