/*
 * Checks how the bridge's argument list turns into a parsed result, and how the help texts read on
 * each system. A test hands Parse the arguments without the program name, looks at action first,
 * and then at the optional fields or, after an Error, at the message in error. No state is shared
 * between tests. The help text test also ties the desktop program's text to the bridge's, so a
 * wording change in one usually has to be made in the other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/BridgeCommandLine.h"
#include "shell/DesktopLaunch.h"

namespace sevrin {
namespace {

using Action = BridgeCommandLine::Action;

TEST(BridgeCommandLineTest, NoOptionsRunsWithEverythingBuiltIn) {
    // An option that was not given stays unset instead of holding a default. That keeps
    // "--shot-window=0" apart from no window at all, so a value from the settings file can still
    // apply.
    const auto cl = BridgeCommandLine::Parse({});
    EXPECT_EQ(cl.action, Action::Run);
    EXPECT_FALSE(cl.simulator);
    EXPECT_FALSE(cl.settingsFile);
    EXPECT_FALSE(cl.simHost);
    EXPECT_FALSE(cl.simPort);
    EXPECT_FALSE(cl.shotWindow);
    EXPECT_TRUE(cl.discoveryTargets.empty());
    EXPECT_FALSE(cl.logFile);
    EXPECT_FALSE(cl.shotLog);
    EXPECT_FALSE(cl.frp);
}

TEST(BridgeCommandLineTest, EveryOptionInBothSpellings) {
    // Mixes "--name value" and "--name=value" in one call to show that neither spelling disturbs
    // the arguments after it. The repeated --discovery-target adds to a list in the order given
    // rather than replacing the first address.
    const auto cl = BridgeCommandLine::Parse(
        {"--simulator", "e6", "--settings=my.json", "--sim-host", "127.0.0.2", "--sim-port=2500",
         "--discovery-target", "127.0.0.1", "--discovery-target=127.0.0.3", "--log-file",
         "logs/bridge.log", "--shot-log", "logs/shots.csv", "--shot-window", "350"});
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    EXPECT_EQ(cl.simulator, "e6");
    EXPECT_EQ(cl.settingsFile, "my.json");
    EXPECT_EQ(cl.simHost, "127.0.0.2");
    EXPECT_EQ(cl.simPort, 2500);
    EXPECT_EQ(cl.shotWindow, std::chrono::milliseconds(350));
    EXPECT_EQ(cl.discoveryTargets, (std::vector<std::string>{"127.0.0.1", "127.0.0.3"}));
    EXPECT_EQ(cl.logFile, "logs/bridge.log");
    EXPECT_EQ(cl.shotLog, "logs/shots.csv");
    // The file options were given as two words above, so their "=" spelling is tried here.
    EXPECT_EQ(BridgeCommandLine::Parse({"--log-file=b.log"}).logFile, "b.log");
    EXPECT_EQ(BridgeCommandLine::Parse({"--shot-log=s.csv"}).shotLog, "s.csv");
    // Both ends of the accepted range, 0 to 1000 milliseconds; 0 is a set value, not an absent
    // one. The error cases below refuse 1001 and -1.
    EXPECT_EQ(BridgeCommandLine::Parse({"--shot-window=0"}).shotWindow,
              std::chrono::milliseconds(0));
    EXPECT_EQ(BridgeCommandLine::Parse({"--shot-window=1000"}).shotWindow,
              std::chrono::milliseconds(1000));
}

// Sharing is loopback unless an address is named.
TEST(BridgeCommandLineTest, FrpTakesAPortOrAnAddressAndPort) {
    // value is what follows --frp; the other fields are what the parsed result must report for it.
    struct Case {
        std::string value;
        std::string address;
        int port;
        bool loopback;
    };
    const Case cases[] = {{"5880", "127.0.0.1", 5880, true},
                          {"127.0.0.2:6000", "127.0.0.2", 6000, true},
                          {"0.0.0.0:5880", "0.0.0.0", 5880, false},
                          {"192.168.1.20:5881", "192.168.1.20", 5881, false},
                          {"0", "127.0.0.1", 0, true}};
    for (const Case& c : cases) {
        const auto cl = BridgeCommandLine::Parse({"--frp", c.value});
        ASSERT_EQ(cl.action, Action::Run) << cl.error;
        // Stops the test before the lines below dereference an empty optional, which would be
        // undefined behaviour.
        ASSERT_TRUE(cl.frp) << c.value;
        EXPECT_EQ(cl.frp->address, c.address);
        EXPECT_EQ(cl.frp->port, c.port);
        EXPECT_EQ(cl.frp->IsLoopback(), c.loopback) << c.value;
        EXPECT_EQ(cl.frp->Url(), "ws://" + c.address + ":" + std::to_string(c.port) + "/frp");
    }
    EXPECT_EQ(BridgeCommandLine::Parse({"--frp=5999"}).frp->port, 5999);

    // Hubs to dial, in the order given; no path is the protocol's.
    const auto cl = BridgeCommandLine::Parse(
        {"--frp-connect", "ws://10.0.0.5:5880/frp", "--frp-connect=ws://hub.local:5881"});
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    // The size is asserted because indexing past the end of a vector is undefined behaviour.
    ASSERT_EQ(cl.frpConnect.size(), 2u);
    EXPECT_EQ(cl.frpConnect[0].Text(), "ws://10.0.0.5:5880/frp");
    EXPECT_EQ(cl.frpConnect[1].Text(), "ws://hub.local:5881/frp");
    // Dialling hubs does not by itself switch on listening.
    EXPECT_FALSE(cl.frp);
}

TEST(BridgeCommandLineTest, HelpAndVersion) {
    EXPECT_EQ(BridgeCommandLine::Parse({"--help"}).action, Action::Help);
    EXPECT_EQ(BridgeCommandLine::Parse({"--version"}).action, Action::Version);
    // Help wins over a valid option given before it, so the action is not Run.
    EXPECT_EQ(BridgeCommandLine::Parse({"--sim-port", "921", "--help"}).action, Action::Help);
    EXPECT_NE(BridgeCommandLine::Usage().find("--discovery-target"), std::string::npos);
    EXPECT_NE(BridgeCommandLine::Usage().find("--log-file FILE"), std::string::npos);
    EXPECT_NE(BridgeCommandLine::Usage().find("--shot-log FILE"), std::string::npos);
}

// The help texts name the folders as the system running the program does:
// the XDG variables (texts unchanged since before Windows), or %APPDATA% and
// %LOCALAPPDATA%. The paragraphs around them stay the same.
TEST(BridgeCommandLineTest, HelpTextsNameEachSystemsOwnFolders) {
    using Naming = platform::UserFolders::Naming;
    // The opening both systems share; the case's bridgeFolder line must follow it directly.
    const std::string head =
        "Usage: sevrin-bridge [options]\n"
        "Bridges a Dravix launch monitor to a golf simulator on this PC.\n"
        "Reads ipCfg.json and sevrin.json, when present, from the working directory,\n";
    const std::string desktopHead =
        "Usage: sevrin [options]\n"
        "Shows the launch monitor's state in a window; one copy per user.\n";
    // Closes the tail of both cases, so it is written once.
    const std::string exitStatus =
        "Exit status: 0 after a stop, 2 for a bad option, 3 when another bridge runs\n"
        "(this user's, or another one on this machine).";
    // bridgeFolder completes the sentence that head leaves open, and desktopFiles is the paragraph
    // found only in the desktop text.
    struct Case {
        Naming naming;
        std::string bridgeFolder;
        std::string desktopFiles;
        // How the bridge is stopped, in the system's own terms.
        std::string tail;
    };
    const std::vector<Case> cases = {
        {Naming::Xdg, "else from $XDG_CONFIG_HOME/sevrin/ (default ~/.config/sevrin/).\n",
         "Writes its log to $XDG_STATE_HOME/sevrin/sevrin.log (default\n"
         "~/.local/state/sevrin/) unless --log-file names another file, and its\n"
         "shots to $XDG_DATA_HOME/sevrin/shots.csv (default ~/.local/share/sevrin/)\n"
         "unless --shot-log names another file.\n",
         "\nSIGINT, SIGTERM or SIGHUP stops the bridge and removes any address it added.\n" +
             exitStatus},
        {Naming::Windows, "else from %APPDATA%\\Sevrin.\n",
         "Writes its log to %LOCALAPPDATA%\\Sevrin\\sevrin.log unless --log-file\n"
         "names another file, and its shots to %LOCALAPPDATA%\\Sevrin\\shots.csv\n"
         "unless --shot-log names another file.\n",
         "\nCtrl-C, Ctrl-Break, closing the console, signing out or shutting down stops\n"
         "the bridge and removes any address it added.\n" +
             exitStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naming == Naming::Xdg ? "XDG" : "Windows");
        const std::string bridge = BridgeCommandLine::Usage(c.naming);
        // The 3 is the length of "\n  ": a blank line, then the indent of the first option.
        // Including it proves that nothing stands between the folder line and the option list.
        EXPECT_EQ(bridge.substr(0, head.size() + c.bridgeFolder.size() + 3),
                  head + c.bridgeFolder + "\n  ");
        // Without this check the subtraction below would wrap around for a short text and substr
        // would throw.
        ASSERT_GE(bridge.size(), c.tail.size());
        EXPECT_EQ(bridge.substr(bridge.size() - c.tail.size()), c.tail);
        const std::string desktop = DesktopLaunch::Usage(c.naming);
        // Drops the bridge's usage line. The expected desktop text then puts its own head and file
        // paragraph in front, spells out the "Bridges a Dravix" line and resumes at the bridge's
        // third line, "Reads ipCfg.json". Everything from there to the exit status must match to
        // the letter.
        const std::string rest = bridge.substr(bridge.find('\n') + 1);
        EXPECT_EQ(desktop, desktopHead + c.desktopFiles +
                               "Bridges a Dravix launch monitor to a golf simulator on this PC.\n" +
                               rest.substr(rest.find('\n') + 1));
        // Nothing of the other system's names slips through.
        const char* foreign = c.naming == Naming::Xdg ? "APPDATA%" : "XDG_";
        EXPECT_EQ(bridge.find(c.naming == Naming::Xdg ? "Ctrl-" : "SIG"), std::string::npos);
        // "APPDATA%" has no leading percent sign so that it matches both %APPDATA% and
        // %LOCALAPPDATA%.
        EXPECT_EQ(bridge.find(foreign), std::string::npos);
        EXPECT_EQ(desktop.find(foreign), std::string::npos);
    }
    // Usage without an argument must pick the naming of the system the test runs on.
    const Naming naming = platform::UserFolders::SystemNaming();
    EXPECT_EQ(BridgeCommandLine::Usage(), BridgeCommandLine::Usage(naming));
    EXPECT_EQ(DesktopLaunch::Usage(), DesktopLaunch::Usage(naming));
}

TEST(BridgeCommandLineTest, BadOptionsGiveOneLineNamingTheProblem) {
    // mentions is a part of the expected message, not all of it.
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    // A missing value and an empty one are told apart: "--log-file" alone "needs a value", with ""
    // it "needs a file name". Ports 0 and 65536 lie just outside 1-65535, and "12ab" shows that a
    // number must fill the whole value. The last row expects the user name and password of a URL
    // to be replaced by "(hidden)" in the message.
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
        {{"--shot-window", "1001"},
         "--shot-window '1001' is not a number of milliseconds (0-1000)"},
        {{"--shot-window", "-1"}, "'-1'"},
        {{"--shot-window", "200ms"}, "'200ms'"},
        {{"--shot-window", ""}, "''"},
        {{"--shot-window"}, "'--shot-window' needs a value"},
        {{"--settings", ""}, "--settings"},
        {{"--log-file"}, "'--log-file' needs a value"},
        {{"--log-file", ""}, "'--log-file' needs a file name"},
        {{"--shot-log"}, "'--shot-log' needs a value"},
        {{"--shot-log", ""}, "'--shot-log' needs a file name"},
        {{"--verbose"}, "'--verbose'"},
        {{"extra"}, "'extra'"},
        {{"--help=yes"}, "takes no value"},
        {{"--frp"}, "'--frp' needs a value"},
        {{"--frp", "65536"}, "'65536' is not PORT or IPV4:PORT"},
        {{"--frp", "localhost:5880"}, "'localhost:5880'"},
        {{"--frp", "127.0.0.1:"}, "'127.0.0.1:'"},
        {{"--frp", ":5880"}, "':5880'"},
        {{"--frp", "[::1]:5880"}, "'[::1]:5880'"},
        {{"--frp-connect"}, "'--frp-connect' needs a value"},
        {{"--frp-connect", "wss://hub:5880/frp"},
         "--frp-connect 'wss://hub:5880/frp' is a secure WebSocket URL (wss://)"},
        {{"--frp-connect", "hub:5880"}, "--frp-connect 'hub:5880' is not a ws:// URL"},
        {{"--frp-connect", "ws://hub:0/frp"}, "has a port that is not 1-65535"},
        {{"--frp-connect", "ws://u:secret@hub/frp"}, "'ws://(hidden)@hub/frp'"},
    };
    for (const Case& c : cases) {
        const auto cl = BridgeCommandLine::Parse(c.args);
        // Each row has at least one argument, so args[0] exists.
        EXPECT_EQ(cl.action, Action::Error) << c.args[0];
        EXPECT_NE(cl.error.find(c.mentions), std::string::npos) << cl.error;
        EXPECT_EQ(cl.error.find('\n'), std::string::npos) << cl.error;
    }
}

}  // namespace
}  // namespace sevrin
