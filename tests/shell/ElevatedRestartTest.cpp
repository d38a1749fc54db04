/*
 * Follows the arguments of a program that restarts itself: the old copy's process id is put in
 * front as --wait-for-pid, the words are joined into one command line, and the new copy takes the
 * wait option out again before the rest is parsed. Each step is a static function tested on its
 * own, so nothing is really restarted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/ElevatedRestart.h"

namespace sevrin {
namespace {

using Args = std::vector<std::string>;

TEST(ElevatedRestartTest, TheNewCopyGetsTheArgumentsAndWaitsForThisOne) {
    EXPECT_EQ(ElevatedRestart::Arguments({}, 4242), (Args{"--wait-for-pid", "4242"}));
    EXPECT_EQ(ElevatedRestart::Arguments({"--simulator", "e6", "--log-file", "C:\\Logs\\s.log"}, 7),
              (Args{"--wait-for-pid", "7", "--simulator", "e6", "--log-file", "C:\\Logs\\s.log"}));
    // A copy that was itself restarted passes on only the new wait.
    EXPECT_EQ(ElevatedRestart::Arguments({"--wait-for-pid", "12", "--simulator", "e6"}, 13),
              (Args{"--wait-for-pid", "13", "--simulator", "e6"}));
}

TEST(ElevatedRestartTest, TheWaitOptionIsTakenOutBeforeTheBridgesOwnOptions) {
    struct Case {
        Args args;
        std::optional<unsigned long> pid;
        Args rest;
    };
    const Case cases[] = {
        {{}, std::nullopt, {}},
        {{"--simulator", "e6"}, std::nullopt, {"--simulator", "e6"}},
        {{"--wait-for-pid", "4242", "--simulator", "e6"}, 4242ul, {"--simulator", "e6"}},
        {{"--simulator", "e6", "--wait-for-pid", "9"}, 9ul, {"--simulator", "e6"}},
        // Without a number the option is dropped and nothing is waited for.
        {{"--wait-for-pid", "--simulator", "e6"}, std::nullopt, {"--simulator", "e6"}},
        {{"--wait-for-pid"}, std::nullopt, {}},
        {{"--wait-for-pid", "-5"}, std::nullopt, {"-5"}},
    };
    for (const Case& c : cases) {
        // TakeWaitOption removes the option from the list it is given, so it works on a copy and
        // c.args stays whole for the message.
        Args args = c.args;
        EXPECT_EQ(ElevatedRestart::TakeWaitOption(args), c.pid) << testing::PrintToString(c.args);
        EXPECT_EQ(args, c.rest) << testing::PrintToString(c.args);
    }
}

TEST(ElevatedRestartTest, TheCommandLineSplitsBackIntoTheSameWords) {
    // Each word as CommandLineToArgvW reads it back.
    struct Case {
        Args args;
        std::string line;
    };
    const Case cases[] = {
        {{"--simulator", "e6"}, "--simulator e6"},
        {{"--settings", "C:\\Users\\Jörg Grün\\sevrin.json"},
         "--settings \"C:\\Users\\Jörg Grün\\sevrin.json\""},
        {{""}, "\"\""},
        {{"C:\\dir with space\\"}, "\"C:\\dir with space\\\\\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"C:\\no\\spaces\\"}, "C:\\no\\spaces\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ElevatedRestart::CommandLine(c.args), c.line) << testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace sevrin
