/*
 * Parses argument lists for frp-hub and checks the result: an action, the listening address,
 * limits, allowed origins and host names, or an error text. Parse reports a bad option through the
 * Error action and the error field, so callers look at the action before using the other values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/HubCommandLine.h"

namespace sevrin {
namespace {

using Action = HubCommandLine::Action;

TEST(HubCommandLineTest, WhereItListensAndWhatItTakes) {
    const HubCommandLine none = HubCommandLine::Parse({});
    EXPECT_EQ(none.action, Action::Run);
    EXPECT_EQ(none.listen.Text(), "127.0.0.1:5880");
    EXPECT_EQ(none.maxClients, 64);
    EXPECT_FALSE(none.logFile);

    // Covers both ways to give a value, "--name value" and "--name=value".
    const HubCommandLine venue = HubCommandLine::Parse(
        {"0.0.0.0:5880", "--max-clients", "120", "--allow-origin", "http://Screen.local:8080/",
         "--host-name=hub.venue.lan", "--log-file", "hub.log"});
    // Fatal, since the log file is dereferenced below; the error text tells why parsing failed.
    ASSERT_EQ(venue.action, Action::Run) << venue.error;
    EXPECT_EQ(venue.listen.Text(), "0.0.0.0:5880");
    EXPECT_FALSE(venue.listen.IsLoopback());
    EXPECT_EQ(venue.maxClients, 120);
    // Origins are stored in one form: the host in small letters and without the final slash.
    EXPECT_EQ(venue.allowOrigins, std::vector<std::string>{"http://screen.local:8080"});
    EXPECT_EQ(venue.hostNames, std::vector<std::string>{"hub.venue.lan"});
    EXPECT_EQ(*venue.logFile, "hub.log");
    // A port alone keeps the loopback address, so listening on the network has to be asked for by
    // address.
    EXPECT_EQ(HubCommandLine::Parse({"6000"}).listen.Text(), "127.0.0.1:6000");
    EXPECT_EQ(HubCommandLine::Parse({"--version"}).action, Action::Version);
    EXPECT_EQ(HubCommandLine::Parse({"5880", "--help"}).action, Action::Help);
    EXPECT_EQ(HubCommandLine::Usage().rfind("Usage: frp-hub [options] [[IPV4:]PORT]\n", 0), 0u);
}

TEST(HubCommandLineTest, BadOptionsGiveOneLineNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The whole line is compared, including the program's name in front and the hint at the end.
    // The bad value is quoted as typed, and a missing value, an empty one and an unwanted one each
    // get their own wording.
    const Case cases[] = {
        {{"hub.local:5880"}, "frp-hub: 'hub.local:5880' is not PORT or IPV4:PORT (see --help)"},
        {{"5880", "5881"}, "frp-hub: one [ADDRESS:]PORT only, not '5881' too (see --help)"},
        {{"--max-clients", "0"},
         "frp-hub: --max-clients '0' is not a number from 1 to 1000 (see --help)"},
        {{"--max-clients"}, "frp-hub: option '--max-clients' needs a value (see --help)"},
        {{"--allow-origin", "evil.example"},
         "frp-hub: --allow-origin 'evil.example' is not an origin (http://HOST[:PORT]) (see --help)"},
        {{"--host-name", "a b"}, "frp-hub: --host-name 'a b' is not a host name (see --help)"},
        {{"--log-file", ""}, "frp-hub: option '--log-file' needs a file name (see --help)"},
        {{"--verbose"}, "frp-hub: unknown option '--verbose' (see --help)"},
        {{"--version=1"}, "frp-hub: option '--version' takes no value (see --help)"},
    };
    for (const Case& c : cases) {
        const HubCommandLine parsed = HubCommandLine::Parse(c.args);
        EXPECT_EQ(parsed.action, Action::Error);
        EXPECT_EQ(parsed.error, c.line);
    }
}

}  // namespace
}  // namespace sevrin
