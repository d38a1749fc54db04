/*
 * Feeds SendFailureLog sequences of send outcomes and compares all the lines it logs, so a line
 * must appear for each change of outcome and for nothing else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_link/SendFailureLog.h"
#include "fixtures/LogCapture.h"
#include "platform/SocketApi.h"

namespace sevrin {
namespace {

TEST(SendFailureLogTest, ReportsOnlyWhenTheOutcomeChanges) {
    struct Case {
        const char* what;
        std::vector<int> outcomes;  // error numbers, 0 for a send that worked
        std::vector<std::string> lines;
    };
    const std::string back = "sendto 10.42.0.255:18000 works again";
    const auto failed = [](int error) { return "E: sendto failed: " + platform::ErrorNumberText(error); };
    const Case cases[] = {
        {"sends that work say nothing", {0, 0, 0}, {}},
        {"a lasting failure is one line", {101, 101, 101, 101}, {failed(101)}},
        {"failure then recovery", {0, 101, 101, 0, 0}, {failed(101), back}},
        {"another error is a change",
         {101, 101, 9, 9, 101},
         {failed(101), failed(9), failed(101)}},
        {"each failure after a recovery is told again",
         {90, 0, 90, 0},
         {failed(90), back, failed(90), back}},
    };
    for (const Case& c : cases) {
        test::LogCapture capture;
        // Each case gets a fresh log, so the last outcome of one sequence can't hide or add a line
        // in the next.
        SendFailureLog log("10.42.0.255:18000");
        // With 101, 101, 9, 9, 101 the outcome changes at the first, third and fifth report, which
        // gives three lines.
        for (int outcome : c.outcomes) log.Report(outcome);
        EXPECT_EQ(capture.All(), c.lines) << c.what;
    }
}

}  // namespace
}  // namespace sevrin
