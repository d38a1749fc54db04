#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/SenderKind.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"
#include "hostnet/AddressConfig.h"
#include "shell/BridgeSetup.h"
#include "shell/ConfigFileLookup.h"

namespace sevrin {
namespace {

// A file in a folder as the lookup names it: with the system's own separator.
std::string InFolder(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

// Runs each test in a working directory of its own (every test is a process
// of its own under CTest, so changing it affects nobody else).
class ConfigFileLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(work.Path().empty());
        ASSERT_FALSE(user.Path().empty());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    test::TempFolder work{"sevrin-work-"};
    test::TempFolder user{"sevrin-config-"};
    std::filesystem::path previous;
    test::LogCapture log;
};

TEST_F(ConfigFileLookupTest, WorkingDirectoryFirstThenTheUsersFolder) {
    struct Case {
        const char* what;
        bool inWork;
        bool inUser;
        bool userFolderKnown;
        bool expectUserCopy;
    };
    const std::vector<Case> cases = {
        {"only in the working directory", true, false, true, false},
        {"in both: the working directory wins", true, true, true, false},
        {"only in the user's folder", false, true, true, true},
        {"in neither: the working directory, as before", false, false, true, false},
        {"no user folder known", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(work.Path() + "/ipCfg.json");
        std::filesystem::remove(user.Path() + "/ipCfg.json");
        if (c.inWork) work.Write("ipCfg.json", "{}");
        if (c.inUser) user.Write("ipCfg.json", "{}");
        const ConfigFileLookup lookup(c.userFolderKnown ? user.Path() : std::string());
        EXPECT_EQ(lookup.Find("ipCfg.json"), c.expectUserCopy ? InFolder(user.Path(), "ipCfg.json")
                                                               : std::string("ipCfg.json"));
    }
}

// The bridge reads both of its files from the user's folder when the working
// directory has none, and a copy in the working directory still wins.
TEST_F(ConfigFileLookupTest, TheBridgeReadsItsFilesFromTheUsersFolder) {
    user.Write("sevrin.json", R"({"simulator":"e6"})");
    user.Write("ipCfg.json", R"({"ip":"192.9.200.7","ipBoardCast":"192.9.200.255"})");
    const BridgeCommandLine commandLine = BridgeCommandLine::Parse({});
    const ConfigFileLookup lookup(user.Path());

    MainProcessOptions options = BridgeSetup::FromCommandLine(commandLine, lookup);
    EXPECT_EQ(options.senderKind, kSenderE6);
    EXPECT_EQ(options.addressFile, InFolder(user.Path(), "ipCfg.json"));

    work.Write("sevrin.json", R"({"simulator":"protee"})");
    work.Write("ipCfg.json", "{}");
    options = BridgeSetup::FromCommandLine(commandLine, lookup);
    EXPECT_EQ(options.senderKind, kSenderProTee);
    EXPECT_EQ(options.addressFile, "ipCfg.json");
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

// A user's folder below a name beyond ASCII (C:\Users\<name>\AppData\...
// on Windows): both files are read from it.
TEST_F(ConfigFileLookupTest, AUsersFolderNamedBeyondAsciiIsReadFrom) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(user.Path()) / test::UnicodeNamePath();
    ASSERT_TRUE(fs::create_directory(folder));
    std::ofstream(folder / "sevrin.json", std::ios::binary) << R"({"simulator":"e6"})";
    std::ofstream(folder / "ipCfg.json", std::ios::binary)
        << R"({"ip":"192.9.200.7","ipBoardCast":"192.9.200.255"})";
    for (const char* name : {"sevrin.json", "ipCfg.json"}) {
        fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    const ConfigFileLookup lookup(user.Path() + "/" + test::kUnicodeName);

    const MainProcessOptions options =
        BridgeSetup::FromCommandLine(BridgeCommandLine::Parse({}), lookup);
    EXPECT_EQ(options.senderKind, kSenderE6);
    std::string ip;
    std::string broadcast;
    EXPECT_TRUE(LoadAddressConfig(options.addressFile, ip, broadcast)) << options.addressFile;
    EXPECT_EQ(ip, "192.9.200.7");
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

// Sharing from the file and the command line: --frp listens there,
// --frp-connect dials those hubs instead of the file's and listens only
// where --frp or the file says; the file's other choices stand.
TEST_F(ConfigFileLookupTest, SharingComesFromTheFileAndTheCommandLine) {
    struct Case {
        std::string file;  // "frp" of the settings file; empty: none
        std::vector<std::string> args;
        bool active;
        std::string listen;  // empty: not listening
        std::vector<std::string> connect;
    };
    const Case cases[] = {
        {"", {}, false, "", {}},
        {"", {"--frp", "5890"}, true, "127.0.0.1:5890", {}},
        {"", {"--frp-connect", "ws://10.0.0.5:5880/frp"}, true, "", {"ws://10.0.0.5:5880/frp"}},
        {"", {"--frp", "0", "--frp-connect", "ws://10.0.0.5:5880/frp"}, true, "127.0.0.1:0",
         {"ws://10.0.0.5:5880/frp"}},
        {R"({})", {"--frp-connect", "ws://10.0.0.5:5880/frp"}, true, "127.0.0.1:5880",
         {"ws://10.0.0.5:5880/frp"}},
        {R"({"connect":["ws://10.0.0.6:5880/frp"],"maxClients":9})", {}, true, "",
         {"ws://10.0.0.6:5880/frp"}},
        {R"({"connect":["ws://10.0.0.6:5880/frp"]})", {"--frp-connect", "ws://10.0.0.5:5880/frp"},
         true, "", {"ws://10.0.0.5:5880/frp"}},
        {R"({"enabled":false,"connect":["ws://10.0.0.6:5880/frp"]})", {"--frp", "5881"}, true,
         "127.0.0.1:5881", {"ws://10.0.0.6:5880/frp"}},
    };
    const ConfigFileLookup lookup(user.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + ::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        const std::string file =
            work.Write("frp.json", c.file.empty() ? "{}" : R"({"frp":)" + c.file + "}", 0600);
        args.insert(args.begin(), {"--settings", file});
        FrpSettings frp;
        BridgeSetup::FromCommandLine(BridgeCommandLine::Parse(args), lookup, &frp);
        EXPECT_EQ(frp.Active(), c.active);
        EXPECT_EQ(frp.listen ? frp.listen->Text() : "", c.listen);
        std::vector<std::string> connect;
        for (const FrpUrl& url : frp.connect) connect.push_back(url.Text());
        EXPECT_EQ(connect, c.connect);
    }
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

// The shot window comes from the settings file; the command line's wins.
TEST_F(ConfigFileLookupTest, TheShotWindowComesFromTheFileUnlessTheCommandLineGivesOne) {
    const std::string file = work.Write("mine.json", R"({"gspro":{"shotWindowMs":0}})", 0600);
    const ConfigFileLookup lookup(user.Path());
    EXPECT_EQ(BridgeSetup::FromCommandLine(BridgeCommandLine::Parse({}), lookup)
                  .senderSettings.gsproShotWindow,
              std::nullopt);
    EXPECT_EQ(BridgeSetup::FromCommandLine(BridgeCommandLine::Parse({"--settings", file}), lookup)
                  .senderSettings.gsproShotWindow,
              std::chrono::milliseconds(0));
    EXPECT_EQ(BridgeSetup::FromCommandLine(
                  BridgeCommandLine::Parse({"--settings", file, "--shot-window", "300"}), lookup)
                  .senderSettings.gsproShotWindow,
              std::chrono::milliseconds(300));
    EXPECT_TRUE(log.Err().empty()) << log.Err().front();
}

// A choice made in the window goes to the settings file the bridge read, or
// to the user's folder when there was none; --settings names it outright.
TEST_F(ConfigFileLookupTest, TheWindowWritesTheSettingsFileTheBridgeRead) {
    struct Case {
        const char* what;
        bool inWork;
        bool inUser;
        bool userFolderKnown;
        std::vector<std::string> args;
        std::string expected;  // "<user>" stands for the user's folder
    };
    const std::vector<Case> cases = {
        {"only in the working directory", true, false, true, {}, "sevrin.json"},
        {"in both: the working directory's", true, true, true, {}, "sevrin.json"},
        {"only in the user's folder", false, true, true, {}, "<user>/sevrin.json"},
        {"in neither: a new one in the user's folder",
         false,
         false,
         true,
         {},
         "<user>/sevrin.json"},
        {"in neither, no user folder: the working directory",
         false,
         false,
         false,
         {},
         "sevrin.json"},
        {"named on the command line",
         true,
         true,
         true,
         {"--settings", "/x/mine.json"},
         "/x/mine.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(work.Path() + "/sevrin.json");
        std::filesystem::remove(user.Path() + "/sevrin.json");
        if (c.inWork) work.Write("sevrin.json", "{}");
        if (c.inUser) user.Write("sevrin.json", "{}");
        const ConfigFileLookup lookup(c.userFolderKnown ? user.Path() : std::string());
        std::string expected = c.expected;
        if (expected.rfind("<user>/", 0) == 0) expected = InFolder(user.Path(), expected.substr(7));
        const BridgeCommandLine commandLine = BridgeCommandLine::Parse(c.args);
        EXPECT_EQ(BridgeSetup::SettingsFileToWrite(commandLine, lookup), expected);
        // Reading and writing agree whenever there was a file to read.
        if ((c.inWork || c.inUser) && c.args.empty()) {
            EXPECT_EQ(lookup.Find("sevrin.json"), expected);
        }
    }
}

}  // namespace
}  // namespace sevrin
