/*
 * Tests how the listener's arguments, and the settings file they may name, become options, a help
 * request or one error line. Parse reads the file itself, so a missing or broken file is reported
 * as a command line error, while the details go to stderr. Tests that need a file write one
 * through SettingsFile, and those that care about stderr capture it around the call to Parse.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ScrambleFixture.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "simlistener/ListenerCommandLine.h"

namespace sevrin {
namespace {

using Action = ListenerCommandLine::Action;

// A settings file in the test's temporary folder, removed afterwards.
class SettingsFile {
public:
    // 0600 keeps the file private to its owner. Looser rights would add a warning to stderr and
    // upset the tests that count its lines.
    explicit SettingsFile(const std::string& text)
        : m_path(m_folder.Write("sevrin.json", text, 0600)) {}
    const std::string& Path() const { return m_path; }

private:
    // Must stay above m_path: members are initialised in this order, and m_path is the result of
    // writing into the folder.
    test::TempFolder m_folder{"sevrin-listener-"};
    std::string m_path;
};

TEST(ListenerCommandLineTest, OptionsAndDefaults) {
    auto p = ListenerCommandLine::Parse({});
    ASSERT_EQ(p.action, Action::Run);
    EXPECT_EQ(p.options.kind, SimKind::GSPro);
    // -1 stands for "no port given", which leaves 0 free as a real choice, as the next case shows.
    EXPECT_EQ(p.options.port, -1);
    EXPECT_EQ(p.options.bindAddress, "127.0.0.1");

    p = ListenerCommandLine::Parse(
        {"--sim", "protee", "--port=0", "--bind", "127.0.0.2", "--ping-ms", "250"});
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.options.kind, SimKind::ProTee);
    EXPECT_EQ(p.options.port, 0);
    EXPECT_EQ(p.options.bindAddress, "127.0.0.2");
    EXPECT_EQ(p.options.pingPeriod.count(), 250);
    EXPECT_TRUE(p.options.clubs.empty());

    p = ListenerCommandLine::Parse({"--clubs", "DR,I7,PW"});
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.options.clubs, (std::vector<std::string>{"DR", "I7", "PW"}));

    // Help wins even when other valid options come before it.
    EXPECT_EQ(ListenerCommandLine::Parse({"--port", "1", "--help"}).action, Action::Help);
}

TEST(ListenerCommandLineTest, DefaultPortsAreTheSimulatorsOwn) {
    EXPECT_EQ(DefaultSimPort(SimKind::GSPro), 921);
    EXPECT_EQ(DefaultSimPort(SimKind::ProTee), 9090);
    EXPECT_EQ(DefaultSimPort(SimKind::E6), 2483);
    EXPECT_EQ(DefaultSimPort(SimKind::CreativeGolf), 4356);
}

TEST(ListenerCommandLineTest, BadOptionsGiveOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Simulator names are matched by exact case, so "GSPro" fails where "gspro" is accepted. A
    // typed port of -1 is an error although the unset field holds that value, and an empty --clubs
    // is an error although leaving it out gives an empty list. The creativegolf row shows a check
    // across options: each one is valid alone, but that simulator can't run without its key.
    const Case cases[] = {
        {{"--sim", "GSPro"}, "--sim: unknown simulator GSPro (gspro, protee, e6 or creativegolf)"},
        {{"--port", "65536"}, "--port: not a port: 65536"},
        {{"--port", "-1"}, "--port: not a port: -1"},
        {{"--port"}, "option --port needs a value"},
        {{"--bind", "localhost"}, "--bind: not an IPv4 address: localhost"},
        {{"--ping-ms", "1.5"}, "--ping-ms: not a number of milliseconds: 1.5"},
        {{"--verbose"}, "unknown option --verbose"},
        {{"--clubs", "DR,,PW"}, "--clubs: not a list of club codes: DR,,PW"},
        {{"--clubs", ""}, "--clubs: not a list of club codes: "},
        {{"--sim", "creativegolf"},
         "creativegolf needs creativeGolf.connectorKey from a --settings file"},
        {{"--settings", "/nonexistent/sevrin.json"},
         "settings file /nonexistent/sevrin.json: cannot be read"},
    };
    for (const Case& c : cases) {
        const auto p = ListenerCommandLine::Parse(c.args);
        EXPECT_EQ(p.action, Action::Error) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(ListenerCommandLineTest, SettingsFile) {
    const std::string key = "00112233445566778899aabbccddeeff0011223344556677";
    // The file names e6 while the command line asks for creativegolf, and the run is accepted with
    // the credentials of both simulators loaded. The connector key is written as 128 hex digits.
    SettingsFile good(
        R"({"simulator":"e6","e6":{"developerId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","developerKey":")" +
        key + R"("},"creativeGolf":{"appKey":"0123456789ABCDEF","connectorKey":")" +
        test::TestConnectorKeyHex() + R"("}})");
    auto p = ListenerCommandLine::Parse({"--sim", "creativegolf", "--settings", good.Path()});
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.options.settings.e6DeveloperId, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(p.options.settings.e6DeveloperKey, key);
    EXPECT_EQ(p.options.settings.creativeGolfAppKey, "0123456789ABCDEF");
    // The hex is decoded on reading: "80" at the start becomes the single byte 0x80, and 128
    // digits become 64 bytes.
    EXPECT_EQ(p.options.settings.creativeGolfConnectorKey, test::TestConnectorKey());

    // An empty object is a valid file, and e6 runs without credentials, unlike creativegolf, which
    // needs its key.
    SettingsFile empty("{}");
    EXPECT_EQ(ListenerCommandLine::Parse({"--sim", "e6", "--settings", empty.Path()}).action,
              Action::Run);

    // The reader names each problem on stderr; the listener then refuses to
    // run on credentials it could not read.
    for (const std::string text : {"{", "[]", R"({"e6":"x"})", R"({"e6":{"developerKey":7}})",
                                   R"({"creativeGolf":{"connectorKey":"abcd"}})"}) {
        SettingsFile bad(text);
        // Created anew for each text, so the count below covers one file only.
        test::LogCapture log;
        const auto parsed = ListenerCommandLine::Parse({"--settings", bad.Path()});
        EXPECT_EQ(parsed.action, Action::Error) << text;
        // The command line error gives just the path. The "above" it points to is the reader's own
        // line on stderr, counted next.
        EXPECT_EQ(parsed.error, "settings file " + bad.Path() + ": not usable (see above)");
        EXPECT_EQ(log.Err().size(), 1u) << text;
    }
}

TEST(ListenerCommandLineTest, SettingsReadableByOthersAreUsedWithAWarning) {
    const std::string key = "00112233445566778899aabbccddeeff0011223344556677";
    SettingsFile file(R"({"e6":{"developerKey":")" + key + R"("}})");
    // `add` keeps the owner's rights and sets two more bits, turning 0600 into 0644.
    std::filesystem::permissions(
        file.Path(), std::filesystem::perms::group_read | std::filesystem::perms::others_read,
        std::filesystem::perm_options::add);
    test::LogCapture log;
    const auto p = ListenerCommandLine::Parse({"--settings", file.Path()});
    // Loose rights are no reason to refuse: the run goes on and the key is still loaded.
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.options.settings.e6DeveloperKey, key);
    // ASSERT, because the next line reads element 0 and an empty list would make that undefined.
    ASSERT_EQ(log.Err().size(), 1u);
    // The warning has to tell the user how to put it right, so the command is checked and not the
    // full wording.
    EXPECT_NE(log.Err()[0].find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace sevrin
