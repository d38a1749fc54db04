/*
 * Tests how the emulator's arguments become either options, a help request or one error line.
 * Parse returns all three in one result: `action` says which it is, and `options` or `error`
 * carries the detail. Nothing is started and no socket is opened here, so the tests need no set-up
 * and share no state.
 */
#include <gtest/gtest.h>

#include "emulator/EmulatorCommandLine.h"

namespace sevrin {
namespace {

using Action = EmulatorCommandLine::Action;

TEST(EmulatorCommandLineTest, DefaultsAreTheDocumentedValues) {
    const auto p = EmulatorCommandLine::Parse({});
    ASSERT_EQ(p.action, Action::Run);
    EXPECT_EQ(p.options.bindAddress, "127.0.0.1");
    EXPECT_EQ(p.options.advertiseIp, "");
    EXPECT_EQ(p.options.discoveryPort, 18000);
    EXPECT_EQ(p.options.wsPort, 18080);
    EXPECT_EQ(p.options.heartbeatPeriod.count(), 1000);
    EXPECT_EQ(p.options.lcdFlags, 7);
    EXPECT_EQ(p.options.lcdPlacement, (std::array<int, 3>{0, 5, 9}));
    // Kept apart from the count, which alone can't tell a default from a number typed by the user.
    EXPECT_FALSE(p.options.shotsGiven);
}

TEST(EmulatorCommandLineTest, EveryOption) {
    // Mixes both spellings, "--name value" and "--name=value". The values also cover edges: 0 is
    // valid for ports and for the heartbeat, and "-1,1,0" must be taken as the value of
    // --lcd-placement although it starts with a dash.
    const auto p = EmulatorCommandLine::Parse({"--bind",
                                               "127.0.0.2",
                                               "--advertise-ip=127.0.0.3",
                                               "--discovery-port",
                                               "0",
                                               "--ws-port",
                                               "0",
                                               "--heartbeat-ms",
                                               "0",
                                               "--shots",
                                               "9",
                                               "--shot-interval-ms",
                                               "250",
                                               "--first-shot-id",
                                               "100",
                                               "--seed",
                                               "77",
                                               "--shots-file",
                                               "x.jsonl",
                                               "--lcd-flags",
                                               "3",
                                               "--lcd-nums",
                                               "2",
                                               "--lcd-placement",
                                               "-1,1,0",
                                               "--drop-link-ms",
                                               "300,900",
                                               "--garbage-ms=40"});
    // ASSERT stops here and prints the parser's message, as the options mean little after a failed
    // parse.
    ASSERT_EQ(p.action, Action::Run) << p.error;
    const EmulatorOptions& o = p.options;
    EXPECT_EQ(o.bindAddress, "127.0.0.2");
    EXPECT_EQ(o.advertiseIp, "127.0.0.3");
    EXPECT_EQ(o.discoveryPort, 0);
    EXPECT_EQ(o.wsPort, 0);
    EXPECT_EQ(o.heartbeatPeriod.count(), 0);
    EXPECT_EQ(o.shots.shots, 9);
    EXPECT_TRUE(o.shotsGiven);
    EXPECT_EQ(o.shotInterval.count(), 250);
    EXPECT_EQ(o.shots.firstShotId, 100);
    EXPECT_EQ(o.shots.seed, 77u);
    EXPECT_EQ(o.shotsFile, "x.jsonl");
    EXPECT_EQ(o.lcdFlags, 3);
    EXPECT_EQ(o.lcdNums, 2);
    EXPECT_EQ(o.lcdPlacement, (std::array<int, 3>{-1, 1, 0}));
    // One argument fills two fields: "300,900" gives a minimum of 300 and a maximum of 900.
    EXPECT_EQ(o.dropLinkMin.count(), 300);
    EXPECT_EQ(o.dropLinkMax.count(), 900);
    EXPECT_EQ(o.garbagePeriod.count(), 40);
    EXPECT_EQ(EmulatorCommandLine::Parse({"--help"}).action, Action::Help);
}

TEST(EmulatorCommandLineTest, BadOptionsGiveOneLine) {
    // Shared by the three --drop-link-ms rows, which break the rule in different ways: 900,300 is
    // out of order, 0,300 has a zero minimum, and 300 lacks the second number.
    const std::string kDropRange = "not two numbers of milliseconds MIN,MAX with 0 < MIN <= MAX";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A bad value gives "option: reason: value" with the value exactly as typed, so an empty one
    // leaves the line ending in a space. A missing value or an unknown option has its own wording.
    // The rows test both sides of a limit where there is one: two and four numbers are refused
    // where three are needed, and "1e3" shows that exponents are not read as numbers.
    const Case cases[] = {
        {{"--ws-port", "70000"}, "--ws-port: not a port: 70000"},
        {{"--discovery-port", "x"}, "--discovery-port: not a port: x"},
        {{"--bind", "256.0.0.1"}, "--bind: not an IPv4 address: 256.0.0.1"},
        {{"--advertise-ip", ""}, "--advertise-ip: not an IPv4 address: "},
        {{"--shots", "-2"}, "--shots: not a number of shots: -2"},
        {{"--heartbeat-ms", "1e3"}, "--heartbeat-ms: not a number of milliseconds: 1e3"},
        {{"--lcd-placement", "1,2"}, "--lcd-placement: not three numbers A,B,C: 1,2"},
        {{"--lcd-placement", "1,2,3,4"}, "--lcd-placement: not three numbers A,B,C: 1,2,3,4"},
        {{"--lcd-placement", "1,,3"}, "--lcd-placement: not three numbers A,B,C: 1,,3"},
        {{"--drop-link-ms", "900,300"}, "--drop-link-ms: " + kDropRange + ": 900,300"},
        {{"--drop-link-ms", "0,300"}, "--drop-link-ms: " + kDropRange + ": 0,300"},
        {{"--drop-link-ms", "300"}, "--drop-link-ms: " + kDropRange + ": 300"},
        {{"--garbage-ms", "-1"}, "--garbage-ms: not a number of milliseconds: -1"},
        {{"--shots"}, "option --shots needs a value"},
        {{"shots"}, "unknown option shots"},
    };
    for (const Case& c : cases) {
        const auto p = EmulatorCommandLine::Parse(c.args);
        // The expected error doubles as the row's label, since the rows have no names.
        EXPECT_EQ(p.action, Action::Error) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
}  // namespace sevrin
