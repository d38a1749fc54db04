/*
 * Writes settings files into temporary folders, loads or saves them through SettingsFile, and
 * compares the values, the log lines and the file left on disk. The first half covers Load, which
 * reports a problem through the found and clean flags and a log line while still giving usable
 * values. The second half covers the Save methods, which change one member and must keep the rest.
 * Saved files are also parsed here directly, so a mistake shared by Load and Save would still
 * show. A new SettingsFile is made for each call, so results pass from one to the next only
 * through the disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/SettingsFile.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"

namespace sevrin {
namespace {

namespace fs = std::filesystem;

// These four values each satisfy the format the reader demands, and the tests for bad values are
// made by altering them. The GUID and the app key must be upper case and the developer key lower
// case. The connector key may use either, which is why its first half is written in upper case and
// its second half in lower case.
const std::string kId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const std::string kKey = "00112233445566778899aabbccddeeff0011223344556677";
const std::string kAppKey = "0123456789ABCDEF";
const std::string kConnectorHex =
    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f";

// The decoded form of kConnectorHex: 64 bytes with the values 0 to 63. The first byte is zero, so
// the comparison also shows that the key is kept as a counted string; handling it as a C string
// would leave it empty.
std::string ConnectorBytes() {
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The settings file of one test in a folder of its own.
class TempDir {
public:
    // The default permissions are for the owner alone, because a file with credentials that others
    // may read earns a warning of its own and would break the tests that expect silence. The name
    // is the same on each call, so a second Write in one test replaces the first file.
    std::string Write(const std::string& text,
                      fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        return m_folder.Write("sevrin.json", text, static_cast<unsigned>(perms));
    }
    // The folder exists but nothing writes this name in it, so only the file is missing. Its
    // parent also serves as a path that exists and is no regular file.
    std::string Missing() const { return m_folder.Path() + "/absent.json"; }

private:
    test::TempFolder m_folder{"sevrin-settings-"};
};

// Builds a complete, valid file with the given simulator name. The name is inserted without JSON
// escaping, so it must be a plain word. The members come in the order simulator, e6, creativeGolf,
// which the save tests rely on when they compare members in order.
std::string Full(const std::string& simulator) {
    return R"({"simulator":")" + simulator + R"(","e6":{"developerId":")" + kId +
           R"(","developerKey":")" + kKey + R"("},"creativeGolf":{"appKey":")" + kAppKey +
           R"(","connectorKey":")" + kConnectorHex + R"("}})";
}

TEST(SettingsFileTest, AGoodFileGivesEveryValueQuietly) {
    TempDir dir;
    test::LogCapture log;
    const std::string path = dir.Write(Full("e6"));
    const SettingsFile::Contents c = SettingsFile(path).Load();
    EXPECT_TRUE(c.found);
    EXPECT_TRUE(c.clean);
    EXPECT_EQ(c.simulator, kSenderE6);
    EXPECT_EQ(c.sender.e6DeveloperId, kId);
    EXPECT_EQ(c.sender.e6DeveloperKey, kKey);
    EXPECT_EQ(c.sender.creativeGolfAppKey, kAppKey);
    EXPECT_EQ(c.sender.creativeGolfConnectorKey, ConnectorBytes());
    // The file says nothing about an address, and Load leaves host and port unset instead of
    // filling in values for the simulator.
    EXPECT_TRUE(c.sender.host.empty());
    EXPECT_EQ(c.sender.port, 0);
    EXPECT_TRUE(log.All().empty());
}

TEST(SettingsFileTest, AMissingFileGivesTheDefaultsQuietly) {
    TempDir dir;
    test::LogCapture log;
    const SettingsFile::Contents c = SettingsFile(dir.Missing()).Load();
    // A missing file is a normal state: found tells it apart from an existing file, while clean
    // stays true because nothing was wrong. Compare the folder given as a path further down, which
    // counts as found but not clean.
    EXPECT_FALSE(c.found);
    EXPECT_TRUE(c.clean);
    EXPECT_EQ(c.simulator, kSenderGSpro);
    EXPECT_TRUE(c.sender.e6DeveloperKey.empty());
    EXPECT_TRUE(log.All().empty());
}

// Two levels of failure are told apart. When the text cannot be parsed or is no object, the whole
// file is dropped, so even a good "simulator":"e6" beside an out-of-range number falls back to
// gspro. When only one member is bad, that member alone is dropped and the good ones beside it
// still count, which keepsE6 records.
TEST(SettingsFileTest, BadFilesAndMembers) {
    struct Case {
        const char* name;
        std::string text;
        std::string problem;  // the one line after "Settings file PATH: "
        SenderKind simulator;
        bool keepsE6;  // the good e6 members are still used
    };
    const std::string goodE6 =
        R"("e6":{"developerId":")" + kId + R"(","developerKey":")" + kKey + R"("})";
    // Byte positions count from 1, and text that ends too early is reported one past its end. The
    // first row has 23 bytes up to the key, 48 of key and a closing quote, 72 in all, hence byte
    // 73; the empty text gives byte 1. The comment row fails at its first slash, byte 4. Among the
    // connector keys, substr(2) leaves 126 digits, or 63 bytes, while substr(1) plus "g" keeps the
    // length at 128 and tests the digits alone.
    const Case cases[] = {
        {"not JSON", R"({"e6":{"developerKey":")" + kKey + "\"",
         "not valid JSON (error at byte 73); using the defaults", kSenderGSpro, false},
        {"comment", "{} // " + kKey, "not valid JSON (error at byte 4); using the defaults",
         kSenderGSpro, false},
        {"empty", "", "not valid JSON (error at byte 1); using the defaults", kSenderGSpro, false},
        {"number out of range", R"({"simulator":"e6","x":4444444444e64044,)" + goodE6 + "}",
         "not valid JSON (a number out of range); using the defaults", kSenderGSpro, false},
        {"array", "[1]", "the top level is not a JSON object; using the defaults", kSenderGSpro,
         false},
        {"unknown simulator", R"({"simulator":"golfsim",)" + goodE6 + "}",
         "\"simulator\" must be one of gspro, protee, e6, creativegolf; using gspro", kSenderGSpro,
         true},
        {"simulator not a string", R"({"simulator":2,)" + goodE6 + "}",
         "\"simulator\" must be one of gspro, protee, e6, creativegolf; using gspro", kSenderGSpro,
         true},
        {"e6 not an object", R"({"simulator":"protee","e6":")" + kKey + "\"}",
         "\"e6\" must be an object; it is ignored", kSenderProTee, false},
        {"lower-case GUID", R"({"e6":{"developerId":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}})",
         "e6.developerId must be a GUID (8-4-4-4-12 upper-case hexadecimal digits); it is ignored",
         kSenderGSpro, false},
        {"GUID without hyphens",
         R"({"e6":{"developerId":"0F1E2D3C04B5A069780879600A5B4C3D2E1F0"}})",
         "e6.developerId must be a GUID (8-4-4-4-12 upper-case hexadecimal digits); it is ignored",
         kSenderGSpro, false},
        {"upper-case key",
         R"({"e6":{"developerKey":"00112233445566778899AABBCCDDEEFF0011223344556677"}})",
         "e6.developerKey must be 48 lower-case hexadecimal digits; it is ignored", kSenderGSpro,
         false},
        {"short key", R"({"e6":{"developerKey":")" + kKey.substr(1) + "\"}}",
         "e6.developerKey must be 48 lower-case hexadecimal digits; it is ignored", kSenderGSpro,
         false},
        {"key as a number", R"({"e6":{"developerKey":12}})",
         "e6.developerKey must be 48 lower-case hexadecimal digits; it is ignored", kSenderGSpro,
         false},
        {"lower-case app key", R"({"creativeGolf":{"appKey":"0123456789abcdef"},)" + goodE6 + "}",
         "creativeGolf.appKey must be 16 upper-case hexadecimal digits; it is ignored",
         kSenderGSpro, true},
        {"connector key of 63 bytes",
         R"({"creativeGolf":{"connectorKey":")" + kConnectorHex.substr(2) + "\"}}",
         "creativeGolf.connectorKey must be 128 hexadecimal digits (64 bytes); it is ignored",
         kSenderGSpro, false},
        {"connector key not hex",
         R"({"creativeGolf":{"connectorKey":")" + kConnectorHex.substr(1) + "g\"}}",
         "creativeGolf.connectorKey must be 128 hexadecimal digits (64 bytes); it is ignored",
         kSenderGSpro, false},
    };
    // The folder and the log capture are new for each case, so the comparison with a one-line
    // vector proves that this file gave exactly one line, with nothing carried over from the case
    // before.
    for (const Case& c : cases) {
        TempDir dir;
        test::LogCapture log;
        const std::string path = dir.Write(c.text);
        const SettingsFile::Contents contents = SettingsFile(path).Load();
        EXPECT_FALSE(contents.clean) << c.name;
        EXPECT_EQ(log.Err(), std::vector<std::string>{"Settings file " + path + ": " + c.problem})
            << c.name;
        EXPECT_TRUE(log.Out().empty()) << c.name;
        EXPECT_EQ(contents.simulator, c.simulator) << c.name;
        // A row that expects the e6 values to be dropped must find them empty, not partly filled:
        // a rejected value is not stored.
        EXPECT_EQ(contents.sender.e6DeveloperKey, c.keepsE6 ? kKey : "") << c.name;
        EXPECT_EQ(contents.sender.e6DeveloperId, c.keepsE6 ? kId : "") << c.name;
        EXPECT_TRUE(contents.sender.creativeGolfAppKey.empty()) << c.name;
        EXPECT_TRUE(contents.sender.creativeGolfConnectorKey.empty()) << c.name;
    }
}

// Sharing shots is off unless "frp" is there; without "connect" it listens
// (on loopback unless told otherwise), with it it dials those hubs and
// listens only where "listen" says. A bad member gives one line and spoils
// nothing else; a bad "listen" keeps sharing off.
TEST(SettingsFileTest, FrpIsOnlyOnWhenAsked) {
    // The last two fields have defaults so that only the rows about client limits and origins need
    // to give them. The lines hold just the ends of the messages, since the path in front is known
    // only once the file is written.
    struct Case {
        std::string frp;  // the member's text; empty: absent
        bool active;
        std::string listen;                // empty: not listening
        std::vector<std::string> connect;  // the hubs dialled
        std::vector<std::string> lines;    // the stderr lines' ends
        int maxClients = FrpSettings::kDefaultMaxClients;
        std::vector<std::string> origins = {};
    };
    const std::string off = "; sharing shots (FRP) stays off";
    // Whether a "connect" list is present decides the default for listening, not whether its
    // entries are good. A list whose only URL is refused leaves nothing to dial and nothing to
    // listen on, so sharing is inactive. A "connect" that is no list is ignored as if absent, so
    // the default listener on port 5880 starts. With "enabled" false the hubs are still read but
    // stay unused. Origins are normalised: scheme and host go to lower case and a closing slash is
    // dropped. A client limit of 0 is out of range and gives the default of 64.
    const Case cases[] = {
        {"", false, "", {}, {}},
        {R"({"listen":"127.0.0.1:5880"})", true, "127.0.0.1:5880", {}, {}},
        {R"({"listen":"6000"})", true, "127.0.0.1:6000", {}, {}},
        {R"({})", true, "127.0.0.1:5880", {}, {}},
        {R"({"listen":"0.0.0.0:5880"})", true, "0.0.0.0:5880", {}, {}},
        {R"({"listen":5880})", false, "", {}, {R"(frp.listen must be "PORT" or "IPV4:PORT")" + off}},
        {R"({"listen":"example.com:5880"})", false, "", {},
         {R"(frp.listen must be "PORT" or "IPV4:PORT")" + off}},
        {"true", false, "", {}, {R"("frp" must be an object)" + off}},
        {R"({"connect":["ws://192.168.1.20:5880/frp"]})", true, "", {"ws://192.168.1.20:5880/frp"}, {}},
        {R"({"connect":["ws://hub.local:5880"],"listen":"5881"})", true, "127.0.0.1:5881",
         {"ws://hub.local:5880/frp"}, {}},
        {R"({"connect":["wss://hub:5880/frp","ws://10.0.0.5:5880/frp",7]})", true, "",
         {"ws://10.0.0.5:5880/frp"},
         {"frp.connect: 'wss://hub:5880/frp' is a secure WebSocket URL (wss://), which the bridge "
          "does not dial: use ws://; it is skipped",
          "frp.connect holds a value that is not a URL; it is skipped"}},
        {R"({"connect":"ws://10.0.0.5:5880/frp"})", true, "127.0.0.1:5880", {},
         {R"(frp.connect must be a list of hub URLs such as ["ws://192.168.1.20:5880/frp"]; it is ignored)"}},
        {R"({"connect":["ws://user:secret@hub:5880/frp"]})", false, "", {},
         {"frp.connect: 'ws://(hidden)@hub:5880/frp' holds a user name or password, which FRP "
          "hubs do not take; it is skipped"}},
        {R"({"enabled":false,"connect":["ws://10.0.0.5:5880/frp"]})", false, "",
         {"ws://10.0.0.5:5880/frp"}, {}},
        {R"({"maxClients":200,"allowOrigins":["HTTP://Overlay.local:8080/","file:///x"]})", true,
         "127.0.0.1:5880", {},
         {R"(frp.allowOrigins holds a value that is not an origin such as "http://192.168.1.20:8080"; it is skipped)"},
         200, {"http://overlay.local:8080"}},
        {R"({"maxClients":0})", true, "127.0.0.1:5880", {},
         {"frp.maxClients must be a whole number from 1 to 1000; using 64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frp);
        TempDir dir;
        test::LogCapture log;
        // The simulator is e6 because that is not the default: finding it again after the load
        // proves that a bad "frp" member did not make the reader drop the whole file.
        const std::string path = dir.Write(
            R"({"simulator":"e6")" + (c.frp.empty() ? std::string() : R"(,"frp":)" + c.frp) + "}");
        const SettingsFile::Contents contents = SettingsFile(path).Load();
        EXPECT_EQ(contents.simulator, kSenderE6);
        EXPECT_EQ(contents.frp.Active(), c.active);
        // An empty optional means not listening, which the table writes as empty text. Testing it
        // first matters, because rows that only dial have no value to read.
        EXPECT_EQ(contents.frp.listen ? contents.frp.listen->Text() : "", c.listen);
        std::vector<std::string> connect;
        for (const FrpUrl& url : contents.frp.connect) connect.push_back(url.Text());
        EXPECT_EQ(connect, c.connect);
        EXPECT_EQ(contents.frp.maxClients, c.maxClients);
        EXPECT_EQ(contents.frp.allowOrigins, c.origins);
        std::vector<std::string> lines;
        for (const std::string& line : c.lines) lines.push_back("Settings file " + path + ": " + line);
        // Compares whole vectors, so the number and the order of the lines count too: the row with
        // two bad hubs must report them in list order.
        EXPECT_EQ(log.Err(), lines);
        EXPECT_TRUE(log.Out().empty());
    }
}

// Up to a second: longer, a ball whose club never comes would reach the
// simulator noticeably late.
TEST(SettingsFileTest, TheShotWindowIsAWholeNumberOfMillisecondsUpToOneSecond) {
    struct Case {
        std::string gspro;  // the member's text; empty: absent
        std::optional<std::chrono::milliseconds> window;
        std::string line;  // the stderr line's end; empty: none
    };
    const std::string bad =
        "gspro.shotWindowMs must be a whole number of milliseconds from 0 to 1000; using 200";
    // An absent window and a window of 0 are different results: the first leaves the optional
    // empty, the second sets it to zero. Both ends of the range are taken, 0 and 1000. The two
    // huge numbers guard the range check against narrowing: 18446744073709551615 turns into -1 as
    // a signed 64-bit value, and the low 32 bits of -9223372036854775808 are 0, which would pass
    // for a valid window. A fraction, a string and null are refused, not converted.
    const Case cases[] = {
        {"", std::nullopt, ""},
        {R"({})", std::nullopt, ""},
        {R"({"shotWindowMs":0})", std::chrono::milliseconds(0), ""},
        {R"({"shotWindowMs":350})", std::chrono::milliseconds(350), ""},
        {R"({"shotWindowMs":1000})", std::chrono::milliseconds(1000), ""},
        {R"({"shotWindowMs":1001})", std::nullopt, bad},
        {R"({"shotWindowMs":18446744073709551615})", std::nullopt, bad},
        {R"({"shotWindowMs":-1})", std::nullopt, bad},
        {R"({"shotWindowMs":-9223372036854775808})", std::nullopt, bad},
        {R"({"shotWindowMs":200.5})", std::nullopt, bad},
        {R"({"shotWindowMs":"200"})", std::nullopt, bad},
        {R"({"shotWindowMs":null})", std::nullopt, bad},
        {R"(200)", std::nullopt, R"("gspro" must be an object; it is ignored)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gspro);
        TempDir dir;
        test::LogCapture log;
        const std::string path =
            dir.Write(R"({"simulator":"e6")" +
                      (c.gspro.empty() ? std::string() : R"(,"gspro":)" + c.gspro) + "}");
        const SettingsFile::Contents contents = SettingsFile(path).Load();
        EXPECT_EQ(contents.simulator, kSenderE6);  // the rest of the file still counts
        // A refused value leaves the field empty; the 200 named in the line is not stored here.
        EXPECT_EQ(contents.sender.gsproShotWindow, c.window);
        EXPECT_EQ(contents.clean, c.line.empty());
        if (c.line.empty()) {
            EXPECT_TRUE(log.All().empty());
        } else {
            EXPECT_EQ(log.Err(), std::vector<std::string>{"Settings file " + path + ": " + c.line});
        }
    }
}

TEST(SettingsFileTest, APathThatIsNoFileGivesTheDefaultsWithOneLine) {
    TempDir dir;
    test::LogCapture log;
    // Takes the parent of a path in the test's folder, which is the folder itself: it exists, so
    // found is true, but it cannot be read as a file and the defaults apply.
    const std::string path = fs::path(dir.Missing()).parent_path().string();
    const SettingsFile::Contents c = SettingsFile(path).Load();
    EXPECT_TRUE(c.found);
    EXPECT_FALSE(c.clean);
    EXPECT_EQ(log.Err(), std::vector<std::string>{"Settings file " + path +
                                                  ": is not a regular file; using the defaults"});
}

TEST(SettingsFileTest, EmptyMembersAreSimplyUnset) {
    TempDir dir;
    test::LogCapture log;
    // An empty string would fail the GUID and key formats, yet it counts as not given and earns no
    // line. The unknown member "other" is passed over just as quietly, so a file with members this
    // reader does not know still loads clean.
    const SettingsFile::Contents c =
        SettingsFile(dir.Write(R"({"e6":{"developerId":"","developerKey":""},"other":1})")).Load();
    EXPECT_TRUE(c.clean);
    EXPECT_TRUE(c.sender.e6DeveloperId.empty());
    EXPECT_TRUE(log.All().empty());
}

TEST(SettingsFileTest, AFileOthersCanReadIsUsedWithOneWarning) {
    TempDir dir;
    test::LogCapture log;
    // Mode 644. The warning is advice only: the values are still loaded, as the checks below show,
    // and a refusal here would cut off a user whose file is otherwise good.
    const std::string path =
        dir.Write(Full("creativegolf"), fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    const SettingsFile::Contents c = SettingsFile(path).Load();
    EXPECT_EQ(
        log.Err(),
        std::vector<std::string>{
            "Settings file " + path +
            " holds credentials but other users may read it; restrict it: chmod 600 " + path});
    EXPECT_EQ(c.simulator, kSenderCreativeGolf);
    EXPECT_EQ(c.sender.creativeGolfConnectorKey, ConnectorBytes());
}

TEST(SettingsFileTest, NoCredentialEverReachesALogLine) {
    // Every kind of problem, each with the secrets somewhere in the text.
    const std::string secrets[] = {kKey, kAppKey, kConnectorHex, kId};
    // The first text loses its closing quote and two braces, so parsing fails inside the connector
    // key. The second is no valid JSON because a number may not begin with 00. Parser messages
    // from nlohmann::json quote the text last read, so passing them on would leak the key in such
    // cases. The other three parse, but each value has one character too many, so the whole secret
    // sits inside a value that is refused.
    const std::string texts[] = {
        Full("gspro").substr(0, Full("gspro").size() - 3),
        "[\"" + kKey + "\"," + kConnectorHex + "]",
        R"({"e6":{"developerKey":")" + kKey + "X\"}}",
        R"({"creativeGolf":{"appKey":")" + kAppKey + "0\",\"connectorKey\":\"" + kConnectorHex +
            "0\"}}",
        R"({"e6":{"developerId":")" + kId + "}\"}}",
    };
    for (const std::string& text : texts) {
        TempDir dir;
        test::LogCapture log;
        SettingsFile(dir.Write(text, fs::perms::owner_read | fs::perms::group_read)).Load();
        // Without a line there would be nothing to search and the loop below would pass without
        // testing anything.
        ASSERT_FALSE(log.Err().empty()) << text;
        for (const std::string& line : log.All()) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }
}

// Gives a fixed text for a path that is missing or is a folder, so that states before and after a
// failed save can be compared for such paths too. The error_code form keeps is_regular_file from
// throwing when a parent in the path is itself a file.
std::string Read(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return "<no file>";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Drops anything outside the permission bits, so the result can be compared directly with a set of
// fs::perms flags.
fs::perms Perms(const std::string& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// The file's members in their order, each with its value as JSON text.
std::vector<std::string> Members(const std::string& text) {
    std::vector<std::string> members;
    // The ordered type keeps members as they stand in the file; plain nlohmann::json sorts them by
    // name and would hide a save that moved them. Since dump writes compact text, differences in
    // spacing and indentation do not count.
    const nlohmann::ordered_json root = nlohmann::ordered_json::parse(text);
    for (auto it = root.begin(); it != root.end(); ++it) {
        members.push_back(it.key() + "=" + it.value().dump());
    }
    return members;
}

TEST(SettingsFileTest, SavingTheSimulatorKeepsEveryOtherMemberAndThePermissions) {
    // Has members the reader does not know on both sides of the known ones, with "simulator"
    // neither first nor last. A save that rebuilt the file from the loaded settings would lose
    // "note" and "extra", and one that removed and re-added the simulator would move it to the
    // end.
    const std::string withNote = R"({"note":"mine","e6":{"developerId":")" + kId +
                                 R"(","developerKey":")" + kKey +
                                 R"("},"simulator":"gspro","extra":[1,2.5,{"deep":null}]})";
    struct Case {
        const char* what;
        std::string text;
        fs::perms perms;
        SenderKind kind;
        std::vector<std::string> expected;
    };
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms shared = owner | fs::perms::group_read;
    // An existing simulator is changed in place, and a missing one is appended. The empty file
    // differs between reading and saving: Load reports it as invalid JSON, but SaveSimulator
    // treats it as an object without members and writes the choice into it.
    const Case cases[] = {
        {"every member, credentials included", Full("gspro"), owner, kSenderCreativeGolf,
         Members(Full("creativegolf"))},
        {"members the reader does not know, in their places",
         withNote,
         owner,
         kSenderE6,
         {R"(note="mine")", "e6=" + nlohmann::ordered_json::parse(withNote)["e6"].dump(),
          R"(simulator="e6")", R"(extra=[1,2.5,{"deep":null}])"}},
        {"no simulator yet: it goes last",
         R"({"note":"x"})",
         owner,
         kSenderProTee,
         {R"(note="x")", R"(simulator="protee")"}},
        {"a file others may read stays so",
         R"({"simulator":"e6"})",
         shared,
         kSenderGSpro,
         {R"(simulator="gspro")"}},
        {"an empty file", "", owner, kSenderE6, {R"(simulator="e6")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::LogCapture log;
        const std::string path = dir.Write(c.text, c.perms);
        EXPECT_TRUE(SettingsFile(path).SaveSimulator(c.kind));
        EXPECT_TRUE(log.All().empty());
        EXPECT_EQ(Members(Read(path)), c.expected);
        // The save goes through a temporary file beside the target, so the permissions must be
        // carried over. The row with group read shows that they are neither widened nor tightened
        // to the owner alone.
        EXPECT_EQ(Perms(path), c.perms);
        // What was saved reads back as the chosen simulator.
        EXPECT_EQ(SettingsFile(path).Load().simulator, c.kind);
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()),
                                fs::directory_iterator()),
                  1);
    }
}

// The window's simulator choice is the first output's; the others stay.
TEST(SettingsFileTest, SavingTheSimulatorChangesTheFirstOutput) {
    struct Case {
        const char* what;
        std::string outputs;
        std::string top;  // other top-level members
        std::string expected;
    };
    const std::string coach = R"({"simulator":"gspro","host":"192.168.1.30","name":"Coach PC"})";
    // In the first row port 9210 and the name "GSPro" belong to the old simulator and are removed,
    // since keeping them would send e6 to the wrong port under the wrong name. The host stays
    // because it names a machine, not a simulator. The second output is also gspro and must come
    // through unchanged, which shows that the choice is applied by position and not by matching
    // the old simulator.
    const Case cases[] = {
        {"its port was the old simulator's, and a name that only said which",
         R"([{"simulator":"gspro","port":9210,"name":"GSPro","host":"127.0.0.1"},)" + coach + "]",
         "", R"([{"simulator":"e6","host":"127.0.0.1"},)" + coach + "]"},
        {"a name of its own stays", R"([{"simulator":"gspro","name":"Bay 1"}])", "",
         R"([{"simulator":"e6","name":"Bay 1"}])"},
        {"a simulator beside it follows", R"([{"simulator":"gspro"}])", R"("simulator":"gspro",)",
         R"([{"simulator":"e6"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::LogCapture log;
        const std::string path = dir.Write("{" + c.top + R"("outputs":)" + c.outputs + "}");
        EXPECT_TRUE(SettingsFile(path).SaveSimulator(kSenderE6));
        const nlohmann::json saved = nlohmann::json::parse(Read(path));
        EXPECT_EQ(nlohmann::ordered_json::parse(Read(path))["outputs"].dump(), c.expected);
        // Only the last row starts with a simulator at the top level. When there is one it must
        // agree with the first output; whether a save adds one is left open here.
        if (saved.contains("simulator")) {
            EXPECT_EQ(saved["simulator"], "e6");
        }
        const SettingsFile::Contents contents = SettingsFile(path).Load();
        EXPECT_EQ(contents.simulator, kSenderE6);
        EXPECT_TRUE(contents.clean);
        EXPECT_TRUE(log.All().empty());
    }
}

// The window's outputs dialog saves the list; a name that is only the
// default is not written, so it follows the simulator.
TEST(SettingsFileTest, SavingTheOutputsKeepsEveryOtherMember) {
    TempDir dir;
    test::LogCapture log;
    const std::string path = dir.Write(Full("e6"));
    // This output has no host or port set, and its name is marked as the default, so only
    // "simulator" is written for it. The second one has all its fields set and a name of its own,
    // and all of them are written.
    OutputConfig range;
    range.kind = kSenderGSpro;
    range.name = "GSPro";
    range.defaultName = true;
    OutputConfig coach;
    coach.kind = kSenderGSpro;
    coach.host = "192.168.1.30";
    coach.port = 9210;
    coach.name = "Coach PC";
    // The file starts with e6 at the top level and both outputs are gspro, so the save must also
    // rewrite the top-level simulator; otherwise the two would contradict each other.
    EXPECT_TRUE(SettingsFile(path).SaveOutputs({range, coach}));
    EXPECT_EQ(
        nlohmann::ordered_json::parse(Read(path))["outputs"].dump(),
        R"([{"simulator":"gspro"},{"simulator":"gspro","host":"192.168.1.30","port":9210,"name":"Coach PC"}])");
    SettingsFile::Contents contents = SettingsFile(path).Load();
    EXPECT_EQ(contents.sender.e6DeveloperKey, kKey);
    ASSERT_EQ(contents.outputs.size(), 2u);
    EXPECT_EQ(contents.outputs[1].Address(), "192.168.1.30:9210");
    EXPECT_EQ(contents.outputs[1].name, "Coach PC");
    // The default name was not written, so Load finds none and leaves the field empty instead of
    // deriving one.
    EXPECT_TRUE(contents.outputs[0].name.empty());
    // The simulator beside them follows the first.
    EXPECT_EQ(contents.simulator, kSenderGSpro);
    EXPECT_EQ(nlohmann::json::parse(Read(path))["simulator"], "gspro");
    EXPECT_TRUE(contents.clean);
    // An empty list is a valid choice and clears the outputs. The simulator stays gspro, as the
    // save before wrote it, and does not return to the e6 the file began with.
    EXPECT_TRUE(SettingsFile(path).SaveOutputs({}));
    contents = SettingsFile(path).Load();
    EXPECT_TRUE(contents.outputs.empty());
    EXPECT_EQ(contents.simulator, kSenderGSpro);
    EXPECT_TRUE(log.All().empty());
}

TEST(SettingsFileTest, SavingWithoutAFileCreatesItAndItsFoldersForTheOwnerOnly) {
    test::TempFolder base{"sevrin-settings-"};
    // Two folder levels are missing, so the save has to create both, and the permissions of each
    // are checked: a parent left open to others would not show in the inner folder alone.
    const std::string folder = base.Path() + "/config/sevrin";
    const std::string path = folder + "/sevrin.json";
    test::LogCapture log;
    ASSERT_TRUE(SettingsFile(path).SaveSimulator(kSenderProTee));
    EXPECT_TRUE(log.All().empty());
    EXPECT_EQ(Members(Read(path)), std::vector<std::string>{R"(simulator="protee")"});
    EXPECT_EQ(Perms(path), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Perms(folder), fs::perms::owner_all);
    EXPECT_EQ(Perms(base.Path() + "/config"), fs::perms::owner_all);
    const SettingsFile::Contents read = SettingsFile(path).Load();
    EXPECT_TRUE(read.clean);
    EXPECT_EQ(read.simulator, kSenderProTee);
}

// Names come as UTF-8 (from the command line or the user's folders); the
// file read and the file saved are the ones under that very name.
TEST(SettingsFileTest, AFileInAFolderNamedBeyondAsciiIsReadAndSaved) {
    test::TempFolder base{"sevrin-settings-"};
    ASSERT_FALSE(base.Path().empty());
    // The folder is made from a ready fs::path, while SettingsFile gets the same name as UTF-8
    // bytes in a string. The file is found only if the code under test converts those bytes to the
    // same name.
    const fs::path folder = fs::path(base.Path()) / test::UnicodeNamePath();
    ASSERT_TRUE(fs::create_directory(folder));
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the permissions change and the load.
    std::ofstream(folder / "sevrin.json", std::ios::binary) << Full("e6");
    // A new file gets its permissions from the process's umask, which often lets others read it;
    // the warning for that would break the empty-log check at the end.
    fs::permissions(folder / "sevrin.json", fs::perms::owner_read | fs::perms::owner_write);
    const std::string path = base.Path() + "/" + test::kUnicodeName + "/sevrin.json";
    test::LogCapture log;

    const SettingsFile::Contents read = SettingsFile(path).Load();
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.simulator, kSenderE6);
    EXPECT_EQ(read.sender.e6DeveloperKey, kKey);

    // Cuts the 11 characters of "sevrin.json" and keeps the slash before them, so the new folder
    // lies inside the first one. It does not exist yet, so this also covers creating a folder with
    // such a name.
    const std::string fresh = path.substr(0, path.size() - 11) + "新/sevrin.json";
    ASSERT_TRUE(SettingsFile(fresh).SaveSimulator(kSenderProTee));
    EXPECT_EQ(SettingsFile(fresh).Load().simulator, kSenderProTee);
    // Opens the saved file through a char32_t name, whose conversion does not depend on the narrow
    // encoding, so a file saved under a garbled name would not be found here even if Load had
    // found it.
    std::ifstream saved(folder / fs::path(U"新") / "sevrin.json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    EXPECT_EQ(Members(text), std::vector<std::string>{R"(simulator="protee")"});
    EXPECT_TRUE(log.All().empty());
}

TEST(SettingsFileTest, AFileThatCannotBeSavedGivesOneLineAndStaysAsItWas) {
    test::TempFolder dir{"sevrin-settings-"};
    // The text is 18 bytes long and ends after its comma, so the parser reports byte 19, one past
    // the end.
    const std::string notJson = dir.Write("sevrin.json", R"({"simulator":"e6",)");
    const std::string blocker = dir.Write("array.json", "[1]");  // where a folder would be needed
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    // The array file serves twice: as a target whose content is no object, and as a parent that
    // would have to be a folder. The cases share one folder, which works because a failed save
    // must leave things as they were, so no case can disturb the next.
    const Case cases[] = {
        {"not JSON", notJson, "not valid JSON (error at byte 19)"},
        {"not an object", blocker, "the top level is not a JSON object"},
        {"a folder in the way", dir.Path(), "not a regular file"},
        {"a file where its folder should be", blocker + "/sevrin/sevrin.json",
         blocker + " is in the way of its folder and is no folder"},
        {"its folder cannot be made", "/proc/sevrin/sevrin.json",
         "cannot create the folder /proc/sevrin: No such file or directory"},
        // Even root may not create files there.
        {"nowhere to write", "/proc/sevrin.json",
         "cannot create a temporary file beside it: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the save, so the check at the end of the loop also covers paths with no
        // file: they must still have none afterwards. For the two bad files it proves that the
        // user's text is kept for repair and not overwritten.
        const std::string before = Read(c.path);
        test::LogCapture log;
        EXPECT_FALSE(SettingsFile(c.path).SaveSimulator(kSenderProTee));
        EXPECT_EQ(log.Err(),
                  std::vector<std::string>{"Settings file " + c.path +
                                           ": the simulator choice is not saved: " + c.reason});
        EXPECT_TRUE(log.Out().empty());
        EXPECT_EQ(Read(c.path), before);
    }
}

TEST(SettingsFileTest, SavingFrpKeepsEveryOtherMember) {
    TempDir dir;
    test::LogCapture log;
    const std::string path = dir.Write(Full("e6"));
    FrpListen listen;
    // A port alone is enough for Parse, which fills in the loopback address. The saved text holds
    // the full form, so the file does not depend on that default.
    ASSERT_TRUE(FrpListen::Parse("5881", listen));
    EXPECT_TRUE(SettingsFile(path).SaveFrp(listen));
    EXPECT_TRUE(log.All().empty());
    const SettingsFile::Contents contents = SettingsFile(path).Load();
    EXPECT_EQ(contents.simulator, kSenderE6);
    EXPECT_EQ(contents.sender.e6DeveloperKey, kKey);
    ASSERT_TRUE(contents.frp.Active());
    EXPECT_EQ(contents.frp.listen->Text(), "127.0.0.1:5881");
    EXPECT_EQ(nlohmann::json::parse(Read(path))["frp"].dump(), R"({"listen":"127.0.0.1:5881"})");

    // An empty optional turns sharing off. The listen address stays in the file beside
    // "enabled":false, so the port is still there when sharing is turned on again. The expected
    // text has "enabled" before "listen" because plain nlohmann::json sorts members by name; it
    // says nothing about their order in the file.
    EXPECT_TRUE(SettingsFile(path).SaveFrp(std::nullopt));
    EXPECT_FALSE(SettingsFile(path).Load().frp.on);
    // Off is written down: the desktop app would share again without it.
    EXPECT_EQ(nlohmann::json::parse(Read(path))["frp"].dump(),
              R"({"enabled":false,"listen":"127.0.0.1:5881"})");
    EXPECT_EQ(SettingsFile(path).Load().sender.e6DeveloperKey, kKey);

    // Turned off, the hubs and the other choices stay for the next time.
    const std::string venue = dir.Write(
        R"({"frp":{"connect":["ws://10.0.0.5:5880/frp"],"allowOrigins":["http://10.0.0.9"]}})");
    EXPECT_TRUE(SettingsFile(venue).SaveFrp(std::nullopt));
    EXPECT_FALSE(SettingsFile(venue).Load().frp.Active());
    EXPECT_EQ(nlohmann::json::parse(Read(venue))["frp"].dump(),
              R"({"allowOrigins":["http://10.0.0.9"],"connect":["ws://10.0.0.5:5880/frp"],"enabled":false})");
    // Turning sharing on again must undo the stored "enabled":false, or Active would stay false.
    // It adds the listener beside the hub already in the file, so the bridge then both listens and
    // dials.
    EXPECT_TRUE(SettingsFile(venue).SaveFrp(listen));
    const SettingsFile::Contents again = SettingsFile(venue).Load();
    EXPECT_TRUE(again.frp.Active());
    EXPECT_EQ(again.frp.listen->Text(), "127.0.0.1:5881");
    ASSERT_EQ(again.frp.connect.size(), 1u);
    EXPECT_TRUE(log.All().empty());
}

}  // namespace
}  // namespace sevrin
