#include <gtest/gtest.h>

#include "shell/BridgeCommandLine.h"

namespace sevrin {
namespace {

using Action = BridgeCommandLine::Action;

TEST(BridgeCommandLineTest, NoOptionsRunsWithEverythingBuiltIn) {
    const auto cl = BridgeCommandLine::Parse({});
    EXPECT_EQ(cl.action, Action::Run);
    EXPECT_FALSE(cl.simulator);
    EXPECT_FALSE(cl.settingsFile);
    EXPECT_FALSE(cl.simHost);
    EXPECT_FALSE(cl.simPort);
    EXPECT_TRUE(cl.discoveryTargets.empty());
    EXPECT_FALSE(cl.logFile);
    EXPECT_FALSE(cl.shotLog);
}

TEST(BridgeCommandLineTest, EveryOptionInBothSpellings) {
    const auto cl = BridgeCommandLine::Parse(
        {"--simulator", "e6", "--settings=my.json", "--sim-host", "127.0.0.2", "--sim-port=2500",
         "--discovery-target", "127.0.0.1", "--discovery-target=127.0.0.3", "--log-file",
         "logs/bridge.log", "--shot-log", "logs/shots.csv"});
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    EXPECT_EQ(cl.simulator, "e6");
    EXPECT_EQ(cl.settingsFile, "my.json");
    EXPECT_EQ(cl.simHost, "127.0.0.2");
    EXPECT_EQ(cl.simPort, 2500);
    EXPECT_EQ(cl.discoveryTargets, (std::vector<std::string>{"127.0.0.1", "127.0.0.3"}));
    EXPECT_EQ(cl.logFile, "logs/bridge.log");
    EXPECT_EQ(cl.shotLog, "logs/shots.csv");
    EXPECT_EQ(BridgeCommandLine::Parse({"--log-file=b.log"}).logFile, "b.log");
    EXPECT_EQ(BridgeCommandLine::Parse({"--shot-log=s.csv"}).shotLog, "s.csv");
}

TEST(BridgeCommandLineTest, HelpAndVersion) {
    EXPECT_EQ(BridgeCommandLine::Parse({"--help"}).action, Action::Help);
    EXPECT_EQ(BridgeCommandLine::Parse({"--version"}).action, Action::Version);
    EXPECT_EQ(BridgeCommandLine::Parse({"--sim-port", "921", "--help"}).action, Action::Help);
    EXPECT_NE(BridgeCommandLine::Usage().find("--discovery-target"), std::string::npos);
    EXPECT_NE(BridgeCommandLine::Usage().find("--log-file FILE"), std::string::npos);
    EXPECT_NE(BridgeCommandLine::Usage().find("--shot-log FILE"), std::string::npos);
}

TEST(BridgeCommandLineTest, BadOptionsGiveOneLineNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const Case cases[] = {
        {{"--simulator", "trackman"}, "'trackman'"},
        {{"--simulator"}, "'--simulator' needs a value"},
        {{"--sim-host", "localhost"}, "'localhost'"},
        {{"--sim-host", "256.1.1.1"}, "'256.1.1.1'"},
        {{"--sim-port", "0"}, "'0'"},
        {{"--sim-port", "65536"}, "'65536'"},
        {{"--sim-port", "12ab"}, "'12ab'"},
        {{"--sim-port", "-5"}, "'-5'"},
        {{"--discovery-target", "10.0.0"}, "'10.0.0'"},
        {{"--settings", ""}, "--settings"},
        {{"--log-file"}, "'--log-file' needs a value"},
        {{"--log-file", ""}, "'--log-file' needs a file name"},
        {{"--shot-log"}, "'--shot-log' needs a value"},
        {{"--shot-log", ""}, "'--shot-log' needs a file name"},
        {{"--verbose"}, "'--verbose'"},
        {{"extra"}, "'extra'"},
        {{"--help=yes"}, "takes no value"},
    };
    for (const Case& c : cases) {
        const auto cl = BridgeCommandLine::Parse(c.args);
        EXPECT_EQ(cl.action, Action::Error) << c.args[0];
        EXPECT_NE(cl.error.find(c.mentions), std::string::npos) << cl.error;
        EXPECT_EQ(cl.error.find('\n'), std::string::npos) << cl.error;
    }
}

}  // namespace
}  // namespace sevrin
