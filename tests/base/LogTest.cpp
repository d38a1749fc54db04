#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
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

std::vector<std::pair<std::FILE*, std::string>> g_written;

void Record(std::FILE* stream, const std::string& line) {
    g_written.emplace_back(stream, line);
}

// A program's own writer (Windows converts the text there) gets every line
// meant for the standard streams, each with its stream; capturing sinks
// still come first, and no writer means the bytes as they are again.
TEST(LogTest, AStreamWriterTakesEveryStandardLineWithItsStream) {
    g_written.clear();
    Log::SetStreamWriter(Record);
    Log::Out("progress 球");
    Log::Err("failure");
    Log::OutLines("one\ntwo");
    {
        test::LogCapture capture;
        Log::Out("captured");
        EXPECT_EQ(capture.Out(), std::vector<std::string>{"captured"});
    }
    Log::SetStreamWriter(nullptr);
    testing::internal::CaptureStdout();
    Log::Out("plain 球");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain 球\n");
    using W = std::vector<std::pair<std::FILE*, std::string>>;
    EXPECT_EQ(g_written,
              (W{{stdout, "progress 球"}, {stderr, "failure"}, {stdout, "one"}, {stdout, "two"}}));
}

// Points a standard stream's descriptor at a pipe for the object's life, as
// `sevrin-bridge | tee log` does; the reader can go away like tee ending.
class StreamIntoPipe {
public:
    StreamIntoPipe(std::FILE* stream, int fd) : m_stream(stream), m_fd(fd) {
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        ::dup2(m_pipe[1], m_fd);
    }
    ~StreamIntoPipe() {
        std::fflush(m_stream);
        std::clearerr(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        for (int end : m_pipe) {
            if (end >= 0) ::close(end);
        }
    }
    StreamIntoPipe(const StreamIntoPipe&) = delete;
    StreamIntoPipe& operator=(const StreamIntoPipe&) = delete;

    bool Ready() const { return m_saved >= 0 && m_pipe[1] >= 0; }
    void CloseReader() {
        ::close(m_pipe[0]);
        m_pipe[0] = -1;
    }
    std::string Read() const {
        char buffer[256];
        const ssize_t n = ::read(m_pipe[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::FILE* m_stream;
    int m_fd;
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

// A reader that went away makes a line fail with EPIPE (SIGPIPE is ignored by
// the programs); the log shrugs that off and the next reader gets whole lines
// again, with nothing of the lost one.
TEST(LogTest, AFailedWriteNeitherThrowsNorStopsLaterLines) {
    struct Case {
        const char* stream;
        std::FILE* file;
        int fd;
        std::function<void(const std::string&)> log;
    };
    const Case cases[] = {
        {"stdout", stdout, STDOUT_FILENO, [](const std::string& l) { Log::Out(l); }},
        {"stderr", stderr, STDERR_FILENO, [](const std::string& l) { Log::Err(l); }},
    };
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        {
            StreamIntoPipe gone(c.file, c.fd);
            ASSERT_TRUE(gone.Ready());
            gone.CloseReader();
            EXPECT_NO_THROW(c.log("lost"));
            EXPECT_NO_THROW(c.log("lost too"));
        }
        StreamIntoPipe next(c.file, c.fd);
        ASSERT_TRUE(next.Ready());
        c.log("after");
        EXPECT_EQ(next.Read(), "after\n");
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace sevrin
