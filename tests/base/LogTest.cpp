#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "fixtures/LogCapture.h"

namespace sevrin {
namespace {

TEST(LogTest, RoutesLinesToTheirStreams) {
    test::LogCapture capture;
    Log::Out("progress");
    Log::Err("failure");
    EXPECT_EQ(capture.Out(), std::vector<std::string>{"progress"});
    EXPECT_EQ(capture.Err(), std::vector<std::string>{"failure"});
    EXPECT_EQ(capture.All(), (std::vector<std::string>{"progress", "E: failure"}));
}

TEST(LogTest, LinesFromManyThreadsStayWhole) {
    test::LogCapture capture;
    const std::string a(500, 'a');
    const std::string b(500, 'b');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) Log::Out(t % 2 ? a : b);
        });
    }
    for (auto& t : threads) t.join();
    auto lines = capture.Out();
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& line : lines) EXPECT_TRUE(line == a || line == b);
}

TEST(LogTest, StandardStreamsGetOneWholeLineEach) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Log::Out("to stdout");
    Log::Err("to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

}  // namespace
}  // namespace sevrin
