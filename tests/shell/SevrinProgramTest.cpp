// The built desktop app as a user starts it: one copy per user.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/ChildProcess.h"
#include "fixtures/LoopbackTcpServer.h"
#include "fixtures/TempFolder.h"

namespace sevrin {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

class SevrinProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(runtimeDir.Path().empty()); }

    // The app (or the headless bridge) on loopback only, with its locks in
    // the test's own runtime folder. As root it also loses the right to add a
    // host address, so it never touches this machine's adapters.
    std::unique_ptr<ChildProcess> Start(const std::string& program = "sevrin") {
        ChildProcess::Options options;
        if (::geteuid() == 0) {
            options.args = {"/usr/bin/setpriv", "--bounding-set=-net_admin",
                            "--inh-caps=-net_admin", "--"};
        }
        for (const std::string& arg : {test::ProgramPath(program),
                                       std::string("--discovery-target"), std::string("127.0.0.1"),
                                       std::string("--sim-port"), std::to_string(simulator.Port())})
            options.args.push_back(arg);
        options.workingDirectory = runtimeDir.Path();
        // Its log file goes to the test's folder, never the user's.
        options.extraEnvironment = {"XDG_RUNTIME_DIR=" + runtimeDir.Path(),
                                    "XDG_STATE_HOME=" + runtimeDir.Path() + "/state",
                                    "QT_QPA_PLATFORM=offscreen"};
        return std::make_unique<ChildProcess>(options);
    }

    static bool StillRunning(ChildProcess& child) { return child.WaitForExit(0ms) == -1; }

    test::TempFolder runtimeDir{"sevrin-app-"};
    // Stands in for the simulator so the app's sender reaches nothing else.
    test::LoopbackTcpServer simulator;
};

TEST_F(SevrinProgramTest, SecondCopyEndsAtOnceWithoutAWindowAndLeavesTheFirstAlone) {
    auto first = Start();
    ASSERT_TRUE(first->Started());
    ASSERT_FALSE(first->WaitForOut("init", 20s).empty());

    auto second = Start();
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(second->WaitForExit(20s), 0);
    // No window means no initialisation and no word at all.
    EXPECT_TRUE(second->Out().empty());
    EXPECT_TRUE(second->Err().empty());

    EXPECT_TRUE(StillRunning(*first));
    EXPECT_EQ(first->CountOut("init"), 1u);
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(20s), 0);
}

TEST_F(SevrinProgramTest, WritesItsLogToTheUserStateFolderByDefault) {
    auto app = Start();
    ASSERT_TRUE(app->Started());
    ASSERT_FALSE(app->WaitForOut("init", 20s).empty());
    app->Signal(SIGTERM);
    EXPECT_EQ(app->WaitForExit(20s), 0);

    std::ifstream file(runtimeDir.Path() + "/state/sevrin/sevrin.log");
    // After the time stamp, "   " marks a line of stdout and " E " one of stderr.
    std::vector<std::string> out, err;
    for (std::string line; std::getline(file, line);) {
        ASSERT_GE(line.size(), 26u) << line;
        (line.compare(23, 3, " E ") == 0 ? err : out).push_back(line.substr(26));
    }
    EXPECT_EQ(out, app->Out());
    // Stderr also carries the toolkit's own words, which never reach the file.
    const std::vector<std::string> appErr = app->Err();
    for (const std::string& line : err)
        EXPECT_NE(std::find(appErr.begin(), appErr.end(), line), appErr.end()) << line;
}

TEST_F(SevrinProgramTest, CrashedCopyNeverBlocksTheNextStart) {
    auto crashed = Start();
    ASSERT_FALSE(crashed->WaitForOut("init", 20s).empty());
    crashed->Signal(SIGKILL);
    EXPECT_EQ(crashed->WaitForExit(20s), 128 + SIGKILL);

    auto next = Start();
    EXPECT_FALSE(next->WaitForOut("init", 20s).empty());
    next->Signal(SIGINT);
    EXPECT_EQ(next->WaitForExit(20s), 0);
}

// The window's bridge and a headless one would fight over the discovery
// ports: whichever comes second stays out of the way.
TEST_F(SevrinProgramTest, OneBridgePerUserWhicheverProgramComesFirst) {
    {
        auto app = Start();
        ASSERT_FALSE(app->WaitForOut("init", 20s).empty());
        auto headless = Start("sevrin-bridge");
        EXPECT_EQ(headless->WaitForExit(20s), 3);
        EXPECT_EQ(headless->Err(),
                  std::vector<std::string>{"another Sevrin bridge is running for this user"});
        EXPECT_TRUE(StillRunning(*app));
        app->Signal(SIGTERM);
        EXPECT_EQ(app->WaitForExit(20s), 0);
    }
    auto headless = Start("sevrin-bridge");
    ASSERT_FALSE(headless->WaitForOut("Connected to server 127.0.0.1:", 20s).empty());
    auto app = Start();
    // Its box says so (on the offscreen platform nobody sees it); no window,
    // no bridge. Logout closes the box like the window.
    EXPECT_FALSE(app->WaitForErr("another Sevrin bridge is running for this user", 20s).empty());
    EXPECT_TRUE(StillRunning(*app));
    EXPECT_EQ(app->CountOut("init"), 0u);
    app->Signal(SIGTERM);
    EXPECT_EQ(app->WaitForExit(20s), 0);
    EXPECT_EQ(app->CountOut("init"), 0u);
    EXPECT_TRUE(StillRunning(*headless));
    headless->Signal(SIGTERM);
    EXPECT_EQ(headless->WaitForExit(20s), 0);
}

}  // namespace
}  // namespace sevrin
