/*
 * Builds DesktopLaunch objects in-process from argument lists and a lock folder, then asks them
 * whether the program should run, with which exit status, options and file paths. The fixture
 * points the user's state and data folders into a temporary folder and captures the log lines a
 * launch writes. The environment, the working directory, the log and the lock are shared by the
 * whole process, so the tests put them back or clear them between steps. A launch that may run
 * holds the lock until it is destroyed, which is why many launches sit in a block or loop body of
 * their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Version.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "shell/DesktopLaunch.h"

namespace sevrin {
namespace {

class DesktopLaunchTest : public ::testing::Test {
protected:
    // The default files go to the test's folder, never the user's.
    void SetUp() override {
        // With an empty path the folders below would become "/state" and "/data" at the root of
        // the disk. A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(folder.Path().empty());
        for (const char* name : kUserVariables) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv may invalidate the pointer getenv
            // returned. nullopt keeps "not set" apart from "set to an empty text", so the restore
            // can unset the variable again.
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        UseTestFolders();
    }
    void TearDown() override { RestoreUserVariables(); }

    // Starts from the user's own values, which undoes whatever a test did to HOME or the XDG
    // variables, and then redirects the two XDG folders. HOME keeps the user's value. A test that
    // changes these variables can call this again to get back to the fixture's state.
    void UseTestFolders() {
        RestoreUserVariables();
        ::setenv("XDG_STATE_HOME", (folder.Path() + "/state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder.Path() + "/data").c_str(), 1);
    }
    void RestoreUserVariables() {
        // Runs over the saved values, not the names: if SetUp stopped before saving, there is
        // nothing to restore, and the user's variables must not be unset by mistake.
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i]) {
                ::setenv(kUserVariables[i], saved[i]->c_str(), 1);
            } else {
                ::unsetenv(kUserVariables[i]);
            }
        }
    }

    // The position in this list ties each name to its entry in saved, so both are walked with the
    // same index.
    static constexpr const char* kUserVariables[] = {"XDG_STATE_HOME", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;

    test::TempFolder folder{"sevrin-launch-"};
    test::LogCapture log;
};

// Each row gives one argument list and what it must print. Only the first line of stdout is
// compared, as the help is longer than that, while stderr must hold exactly the one line given.
TEST_F(DesktopLaunchTest, OptionsThatEndTheProgramBeforeAnyWindow) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstOut;  // empty: no stdout
        std::string err;       // empty: no stderr
    };
    const Case cases[] = {
        {{"--version"}, 0, std::string("sevrin ") + SEVRIN_VERSION, ""},
        {{"--help"}, 0, "Usage: sevrin [options]", ""},
        {{"--bogus"}, 2, "", "sevrin: unknown option '--bogus' (see --help)"},
        {{"--discovery-target", "localhost"},
         2,
         "",
         "sevrin: --discovery-target 'localhost' is not a dotted IPv4 address (see --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Drops what the previous case printed, so that the checks below see this launch alone.
        log.Clear();
        const DesktopLaunch launch(c.args, folder.Path());
        EXPECT_FALSE(launch.ShouldRun());
        EXPECT_EQ(launch.ExitStatus(), c.status);
        if (c.firstOut.empty()) {
            EXPECT_TRUE(log.Out().empty());
        } else {
            // Has to be fatal: the next line reads element 0, which an empty list does not have.
            ASSERT_FALSE(log.Out().empty());
            EXPECT_EQ(log.Out()[0], c.firstOut);
        }
        if (c.err.empty()) {
            EXPECT_TRUE(log.Err().empty());
        } else {
            EXPECT_EQ(log.Err(), std::vector<std::string>{c.err});
        }
    }
    // The help speaks of this program only, and none of these took the lock.
    log.Clear();
    const DesktopLaunch help({"--help"}, folder.Path());
    for (const auto& line : log.Out()) EXPECT_EQ(line.find("sevrin-bridge"), std::string::npos);
    // Uses the same lock folder while the help launch is still alive, so it could not run if that
    // one had taken the lock.
    const DesktopLaunch run({}, folder.Path());
    EXPECT_TRUE(run.ShouldRun());
}

// Both launches live in this one process, so the lock must refuse a second holder even there, not
// just between processes. The first must stay in scope until the checks are done.
TEST_F(DesktopLaunchTest, SecondLaunchEndsSilentlyWithStatusZero) {
    const DesktopLaunch first({"--discovery-target", "127.0.0.1"}, folder.Path());
    ASSERT_TRUE(first.ShouldRun());
    log.Clear();
    const DesktopLaunch second({"--discovery-target", "127.0.0.1"}, folder.Path());
    EXPECT_FALSE(second.ShouldRun());
    EXPECT_EQ(second.ExitStatus(), 0);
    // Status 0 and silence belong to a second copy of the same program. A bridge run by another
    // program is told apart by this flag and does get a message, as the next test shows.
    EXPECT_FALSE(second.BridgeRunsElsewhere());
    EXPECT_TRUE(log.All().empty());
}

// The window's bridge and a headless one would fight over the discovery
// ports: whichever comes second stays out of the way.
TEST_F(DesktopLaunchTest, OneBridgePerUserWhicheverProgramRunsIt) {
    {
        // Stands for the headless program by taking the bridge lock directly. The end of this
        // block releases it, and only then can the launch below run.
        const BridgeLock headless(folder.Path());
        ASSERT_FALSE(headless.HeldElsewhere());
        log.Clear();
        const DesktopLaunch launch({"--discovery-target", "127.0.0.1"}, folder.Path());
        EXPECT_FALSE(launch.ShouldRun());
        EXPECT_TRUE(launch.BridgeRunsElsewhere());
        EXPECT_EQ(launch.ExitStatus(), 0);
        EXPECT_EQ(log.Err(),
                  std::vector<std::string>{"another Sevrin bridge is running for this user"});
        EXPECT_TRUE(log.Out().empty());
    }
    const DesktopLaunch app({"--discovery-target", "127.0.0.1"}, folder.Path());
    ASSERT_TRUE(app.ShouldRun());
    EXPECT_FALSE(app.BridgeRunsElsewhere());
    // The same rule seen from the other side: while the app's launch is alive, a new BridgeLock on
    // the folder finds it held.
    EXPECT_TRUE(BridgeLock(folder.Path()).HeldElsewhere());
}

TEST_F(DesktopLaunchTest, BridgeOptionsComeFromTheSettingsFileAndTheCommandLine) {
    const std::string settings = folder.Write("settings.json", R"({"simulator":"e6"})");
    // The file supplies only the simulator and the command line the rest, so the result has to
    // merge the two: kind 2 comes from "e6" and port 2500 from --sim-port. The repeated
    // --discovery-target adds to the list in the order given.
    const DesktopLaunch launch({"--settings", settings, "--sim-port", "2500", "--discovery-target",
                                "127.0.0.1", "--discovery-target", "127.0.0.2"},
                               folder.Path());
    ASSERT_TRUE(launch.ShouldRun());
    EXPECT_EQ(launch.Options().senderKind, 2);
    EXPECT_EQ(launch.SettingsFilePath(), settings);
    EXPECT_EQ(launch.Options().senderSettings.port, 2500);
    EXPECT_EQ(launch.Options().discoveryTargets,
              (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
}

// The desktop app serves Shot history on loopback unless the settings file
// or the command line says something of sharing.
TEST_F(DesktopLaunchTest, SharingIsOnLoopbackUnlessTheSettingsSayOtherwise) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no "frp" at all
        std::vector<std::string> arguments;
        bool listening;
        const char* where;
    };
    const Case cases[] = {
        {"nothing said", R"({"simulator":"e6"})", {}, true, "127.0.0.1:5880"},
        {"turned off", R"({"frp":{"enabled":false}})", {}, false, ""},
        {"on the LAN", R"({"frp":{"listen":"0.0.0.0:5880"}})", {}, true, "0.0.0.0:5880"},
        {"dialling only", R"({"frp":{"connect":["ws://10.0.0.5:5880/frp"]}})", {}, false, ""},
        {"command line", R"({})", {"--frp", "5999"}, true, "127.0.0.1:5999"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = folder.Write("frp" + std::to_string(n) + ".json", c.file);
        // The number goes up on its second use, so that a case's file and lock folder share it:
        // the first case gets frp0.json and lock-frp0.
        const std::string lock = folder.Path() + "/lock-frp" + std::to_string(n++);
        ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
        std::vector<std::string> arguments{"--settings", settings};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const DesktopLaunch launch(arguments, lock);
        ASSERT_TRUE(launch.ShouldRun());
        // Listening takes both an address and sharing being switched on; lacking either counts as
        // not listening.
        EXPECT_EQ(launch.Frp().listen.has_value() && launch.Frp().on, c.listening);
        // Without a listener there may be no address, and reading an empty optional is undefined.
        if (c.listening) {
            EXPECT_EQ(launch.Frp().listen->Text(), c.where);
        }
    }
}

TEST_F(DesktopLaunchTest, WithoutOptionsItRunsTheBuiltInBridge) {
    // The default settings file is read from the working directory.
    const std::string dir = folder.Path() + "/work";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    folder.Write("work/sevrin.json", R"({"simulator":"creativegolf"})");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_EQ(::mkdir((folder.Path() + "/lock1").c_str(), 0700), 0);
    // Both launches are alive at once, so each needs its own lock folder; with a shared one the
    // second would not run.
    const DesktopLaunch withFile({}, folder.Path() + "/lock1");
    // The settings file was written to work/ only, so from here no sevrin.json is found and the
    // defaults apply: kind 0, no targets and first port 19000.
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    const DesktopLaunch withoutFile({}, folder.Path());
    // The results are checked only after the old directory is back, so a failed check there cannot
    // leave later tests in a folder that is about to be removed.
    ASSERT_EQ(::chdir(previous), 0);

    ASSERT_TRUE(withFile.ShouldRun());
    EXPECT_EQ(withFile.Options().senderKind, 3);
    EXPECT_EQ(withFile.SettingsFilePath(), "sevrin.json");
    ASSERT_TRUE(withoutFile.ShouldRun());
    EXPECT_EQ(withoutFile.Options().senderKind, 0);
    EXPECT_TRUE(withoutFile.Options().discoveryTargets.empty());
    EXPECT_EQ(withoutFile.Options().firstLocalPort, 19000);
}

// A file that cannot be opened reads as an empty text. A search for a line that must be there then
// fails, but a search for one that must be absent succeeds.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DesktopLaunchTest, WritesItsLogToTheUserStateFolderOrTheNamedFile) {
    const std::string defaultFile = folder.Path() + "/state/sevrin/sevrin.log";
    {
        // The block ends the launch and with it the writing to the file, so the line logged after
        // it must not turn up there.
        const DesktopLaunch launch({"--discovery-target", "127.0.0.1"}, folder.Path());
        ASSERT_TRUE(launch.ShouldRun());
        EXPECT_EQ(launch.LogFilePath(), defaultFile);
        Log::Out("to the default file");
    }
    Log::Out("after the launch ended");
    // Masking with all keeps the nine permission bits, which must be exactly 0700: the owner's and
    // nobody else's.
    EXPECT_EQ(std::filesystem::status(folder.Path() + "/state/sevrin").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The blanks are part of the check: an Out line has a space where an Err line has its E, as
    // the named file shows below.
    EXPECT_NE(FileText(defaultFile).find("   to the default file\n"), std::string::npos);
    EXPECT_EQ(FileText(defaultFile).find("after the launch ended"), std::string::npos);

    const std::string named = folder.Path() + "/named.log";
    {
        const DesktopLaunch launch({"--discovery-target", "127.0.0.1", "--log-file", named},
                                   folder.Path());
        ASSERT_TRUE(launch.ShouldRun());
        EXPECT_EQ(launch.LogFilePath(), named);
        Log::Err("to the named file");
    }
    EXPECT_NE(FileText(named).find(" E to the named file\n"), std::string::npos);
    // A named file takes the place of the default one; lines do not go to both.
    EXPECT_EQ(FileText(defaultFile).find("to the named file"), std::string::npos);
}

TEST_F(DesktopLaunchTest, AnUnopenableLogFileIsReportedAndTheAppRunsOn) {
    // A plain file used as a folder makes the path below it fail to open for every user, whatever
    // the permissions.
    const std::string blocker = folder.Write("plain-file", "x");
    log.Clear();
    const DesktopLaunch launch(
        {"--discovery-target", "127.0.0.1", "--log-file", blocker + "/sevrin.log"}, folder.Path());
    EXPECT_TRUE(launch.ShouldRun());
    EXPECT_TRUE(launch.LogFilePath().empty());
    ASSERT_EQ(log.Err().size(), 1u);
    // rfind with position 0 tests for a prefix. The reason after the colon is the system's wording
    // and is left open.
    EXPECT_EQ(log.Err()[0].rfind("log file '" + blocker + "/sevrin.log' cannot be opened: ", 0),
              0u);
}

TEST_F(DesktopLaunchTest, TheShotLogGoesToTheUserDataFolderOrTheNamedFile) {
    const std::string named = folder.Path() + "/named.csv";
    struct Case {
        std::vector<std::string> args;
        const char* home;      // nullptr: left as it is
        const char* dataHome;  // nullptr: left as the fixture set it
        std::string path;
        std::vector<std::string> err;
    };
    // A named file needs no folder, so the third case succeeds though both variables are relative.
    // Without the option the same values leave no place for the log: the path is empty and one
    // line is reported, but the app still runs.
    const Case cases[] = {
        {{}, nullptr, nullptr, folder.Path() + "/data/sevrin/shots.csv", {}},
        {{"--shot-log", named}, nullptr, nullptr, named, {}},
        {{"--shot-log", named}, "relative", "relative", named, {}},
        {{},
         "relative",
         "relative",
         "",
         {"shot log: no folder for it (neither XDG_DATA_HOME nor HOME is an absolute path)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.home) ::setenv("HOME", c.home, 1);
        if (c.dataHome) ::setenv("XDG_DATA_HOME", c.dataHome, 1);
        std::vector<std::string> args = {"--discovery-target", "127.0.0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        log.Clear();
        {
            const DesktopLaunch launch(args, folder.Path());
            ASSERT_TRUE(launch.ShouldRun());
            EXPECT_EQ(launch.ShotLogPath(), c.path);
        }
        EXPECT_EQ(log.Err(), c.err);
        // The window opens it; the launch leaves the disk alone.
        EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/data/sevrin/shots.csv"));
        EXPECT_FALSE(std::filesystem::exists(named));
        // Undoes the "relative" values, because a case with nullptr relies on finding the
        // fixture's settings.
        UseTestFolders();
    }
}

}  // namespace
}  // namespace sevrin
