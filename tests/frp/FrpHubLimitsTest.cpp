// Its own binary: it lowers the process's limit of open files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <filesystem>
#include <string>

#include "fixtures/ChildProcess.h"
#include "fixtures/LogCapture.h"
#include "fixtures/PollUntil.h"
#include "fixtures/WsTestClient.h"
#include "frp/FrpHub.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// With no descriptor left for an accept (a budget too large for the process,
// as when something else took them), the hub waits ever longer between
// attempts instead of spinning, says so in a line each time, and takes the
// waiting connections once descriptors are free again.
TEST(FrpHubLimitsTest, AnAcceptThatFailsBacksOffAndRecovers) {
    test::LogCapture log;
    FrpHubOptions options;
    options.port = 0;
    options.descriptorLimit = [] { return std::size_t{0}; };  // the budget is no help here
    options.acceptBackoff = 20ms;
    FrpHub hub(options, {});
    std::string error;
    ASSERT_TRUE(hub.Start(error)) << error;

    // A program that will hold twenty connections once told to.
    test::ChildProcess holder(test::ChildProcess::Options{
        {"/bin/bash", "-c",
         "trap 'go=1' USR1; echo ready; while [ -z \"$go\" ]; do sleep 0.01; done; "
         "for i in $(seq 20); do exec {fd}<>/dev/tcp/127.0.0.1/$0 || exit 1; done; "
         "echo held; exec sleep 30",
         std::to_string(hub.Port())},
        "/",
        {}});
    ASSERT_FALSE(holder.WaitForOut("ready", 20s).empty());
    // Every descriptor the process may open is taken: the hub has none left.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = OpenDescriptors() + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    holder.Signal(SIGUSR1);
    // A descriptor the process lets go meanwhile may take one connection,
    // and the wait starts over; three failures in a row wait 20, 40, 80 ms.
    const std::string line = "FRP: cannot take a connection (Too many open files); trying again in ";
    const bool failed = log.WaitUntil(
        [&](const std::vector<std::string>&, const std::vector<std::string>& err) {
            for (const std::string& e : err) {
                if (e == line + "80 ms") return true;
            }
            return false;
        },
        20s);
    for (const int fd : taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(failed) << ::testing::PrintToString(log.Err());
    ASSERT_FALSE(holder.WaitForOut("held", 20s).empty());
    const auto err = log.Err();
    EXPECT_EQ(err.front(), line + "20 ms");
    const auto eighty = std::find(err.begin(), err.end(), line + "80 ms");
    ASSERT_GE(eighty - err.begin(), 2);
    EXPECT_EQ(*(eighty - 1), line + "40 ms");
    EXPECT_EQ(*(eighty - 2), line + "20 ms");
    // Descriptors again: the next attempt takes the waiting ones, and a new
    // program gets in behind them.
    test::WsTestClient client(hub.Port());
    EXPECT_TRUE(client.WaitOpen());
}

}  // namespace
}  // namespace sevrin
