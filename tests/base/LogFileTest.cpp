/*
 * Checks the log file from its line prefix to its rotation, on real files in temporary folders.
 * Some tests drive a LogFile directly; the others go through Log, whose open file is shared by the
 * whole process, so they hold a FileGuard that closes it before the next test. Tests that read
 * lines back first close the file or let it rotate, then split each line at the fixed width of its
 * prefix. Folder rights, names beyond ASCII, concurrent writers and failed opens are covered too.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/LogFile.h"
#include "fixtures/LogCapture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/UnicodeName.h"

namespace sevrin {
namespace {

// Binary mode keeps a '\r' before the line end visible on every system. A file that cannot be
// opened gives no lines.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole file unsplit, for the message of a failed check.
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips the time, keeps the stream marker and the text.
std::string Body(const std::string& line) {
    // The time takes 23 characters and a space follows, so 24 are cut; the marker and its own
    // space stay in front of the text. A shorter line comes back whole, since substr would throw.
    return line.size() < 24 ? line : line.substr(24);
}

// Closes the process-wide file however a test ends.
struct FileGuard {
    ~FileGuard() { Log::CloseFile(); }
};

TEST(LogFileTest, PrefixIsLocalTimeToTheMillisecondAndTheStream) {
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    // Months count from 0, so 11 is December.
    noon.tm_mon = 11;
    noon.tm_mday = 16;
    noon.tm_hour = 10;
    noon.tm_min = 2;
    noon.tm_sec = 3;
    // Leaves daylight saving to mktime. A fixed 0 would shift the hour where summer time is in
    // force in December.
    noon.tm_isdst = -1;
    // A time_t holds whole seconds, so the milliseconds are added afterwards; 7 also shows the
    // padding to "007".
    const auto when =
        std::chrono::system_clock::from_time_t(std::mktime(&noon)) + std::chrono::milliseconds(7);
    EXPECT_EQ(LogFile::Prefix(when, false), "2026-12-16 10:02:03.007   ");
    EXPECT_EQ(LogFile::Prefix(when, true), "2026-12-16 10:02:03.007 E ");
}

TEST(LogFileTest, TeesEveryLineBesideTheCaptureWithItsPrefix) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // Neither state nor sevrin exists yet, so opening the file has to make both folders.
    const std::string path = folder.Path() + "/state/sevrin/sevrin.log";
    test::LogCapture capture;
    // Declared after the folder and the capture, so it closes the file before either of them is
    // destroyed.
    FileGuard guard;
    ASSERT_TRUE(Log::OpenFile(path));
    Log::Out("progress é");
    Log::Err("failure");
    Log::CloseFile();
    // Still reaches the capture but no longer the file, hence three lines there and two here.
    Log::Out("after close");

    EXPECT_EQ(capture.All(), (std::vector<std::string>{"progress é", "E: failure", "after close"}));
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u) << Text(path);
    const std::regex out(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}   progress é)");
    const std::regex err(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} E failure)");
    EXPECT_TRUE(std::regex_match(lines[0], out)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], err)) << lines[1];
}

TEST(LogFileTest, ANewFileAndTheFoldersMadeForItAreTheOwnersOnly) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "/state/sevrin/sevrin.log";
    FileGuard guard;
    ASSERT_TRUE(Log::OpenFile(path));
    Log::CloseFile();

    namespace fs = std::filesystem;
    // The mask leaves out the set-id and sticky bits, so only the rights of owner, group and
    // others are compared.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The outer of the two new folders, to show that the rule holds for parents made on the way as
    // well.
    EXPECT_EQ(fs::status(folder.Path() + "/state").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST(LogFileTest, AppendsToAnExistingFile) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Write("sevrin.log", "earlier line\n");
    {
        // The inner scope destroys the LogFile before the file is read back.
        LogFile file(path);
        ASSERT_TRUE(file.IsOpen()) << file.Error();
        ASSERT_TRUE(file.Write("new line", false));
    }
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(Body(lines[1]), "  new line");
}

TEST(LogFileTest, RotatesPastTheLimitKeepingThree) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "/sevrin.log";
    // Each written line is 26 + 8 + 1 = 35 bytes: three fit in 110.
    LogFile file(path, 110);
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    // Fifteen lines make five batches of three and four rotations. The batch 000 to 002 would need
    // a fourth copy, so it is gone.
    for (int i = 0; i < 15; ++i) {
        char text[16];
        // Three digits keep each text at 8 bytes, on which the count of lines per file rests.
        std::snprintf(text, sizeof text, "line %03d", i);
        ASSERT_TRUE(file.Write(text, false)) << file.Error();
    }
    const auto Bodies = [](const std::string& p) {
        std::vector<std::string> bodies;
        for (const auto& line : Lines(p)) bodies.push_back(Body(line).substr(2));
        return bodies;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(Bodies(path), (V{"line 012", "line 013", "line 014"}));
    EXPECT_EQ(Bodies(path + ".1"), (V{"line 009", "line 010", "line 011"}));
    EXPECT_EQ(Bodies(path + ".2"), (V{"line 006", "line 007", "line 008"}));
    EXPECT_EQ(Bodies(path + ".3"), (V{"line 003", "line 004", "line 005"}));
    EXPECT_FALSE(std::filesystem::exists(path + ".4"));
    for (const char* suffix : {"", ".1", ".2", ".3"}) {
        EXPECT_LE(std::filesystem::file_size(path + suffix), 110u) << suffix;
    }
}

// The name is UTF-8 everywhere in the program; the file and its rotated
// copies must land under that very name, not under its bytes read in some
// code page (Windows).
TEST(LogFileTest, AFolderNamedBeyondAsciiHoldsTheFileAndItsRotatedCopies) {
    namespace fs = std::filesystem;
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "/" + test::kUnicodeName + "/sevrin.log";
    // Built from path parts instead of the UTF-8 string, so it does not repeat the conversion
    // under test.
    const fs::path expected = fs::path(folder.Path()) / test::UnicodeNamePath() / "sevrin.log";
    {
        // The lines take 32, 33 and 32 bytes: two make 65, the third would make 97, so there is
        // one rotation just before "third".
        LogFile file(path, 80);
        ASSERT_TRUE(file.IsOpen()) << file.Error();
        for (const char* line : {"first", "second", "third"}) {
            ASSERT_TRUE(file.Write(line, false)) << file.Error();
        }
    }
    ASSERT_TRUE(fs::exists(expected));
    // The += works on a copy, because expected is used again below.
    ASSERT_TRUE(fs::exists(fs::path(expected) += ".1"));
    std::ifstream in(expected, std::ios::binary);
    std::string last;
    std::getline(in, last);
    EXPECT_EQ(Body(last), "  third");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
        << "no second folder under another spelling";
}

TEST(LogFileTest, LinesFromManyThreadsStayWholeInTheFile) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "/sevrin.log";
    test::LogCapture capture;
    FileGuard guard;
    ASSERT_TRUE(Log::OpenFile(path));
    // One letter per line, so a line mixed from two threads cannot equal either expected text.
    const std::string a(500, 'a');
    const std::string b(500, 'b');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Takes t by value, since the loop goes on changing it while the thread runs. Odd threads
        // write to Out, even ones to Err.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) t % 2 ? Log::Out(a) : Log::Err(b);
        });
    }
    for (auto& t : threads) t.join();
    Log::CloseFile();
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& line : lines) {
        EXPECT_TRUE(Body(line) == "  " + a || Body(line) == "E " + b) << line.substr(0, 40);
    }
}

TEST(LogFileTest, AnUnopenableFileGivesOneErrorLineAndLoggingGoesOn) {
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string blocker = folder.Write("plain-file", "x");
    // What the C library says when a folder is opened as a file (it differs
    // between systems).
    errno = 0;
    // Only the errno it leaves matters. Should the open succeed, the check below ends the test.
    if (std::FILE* opened = std::fopen(folder.Path().c_str(), "ab")) std::fclose(opened);
    ASSERT_NE(errno, 0);
    // Copied at once, as a later strerror call may overwrite its buffer.
    const std::string folderReason = std::strerror(errno);
    struct Case {
        std::string path;
        std::string mentions;
    };
    const Case cases[] = {
        {blocker + "/sevrin.log", "cannot create folder"},  // a file where a folder should be
        {folder.Path(), folderReason},                      // the path is a folder
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that exactly one error line can be demanded.
        test::LogCapture capture;
        FileGuard guard;
        EXPECT_FALSE(Log::OpenFile(c.path));
        Log::Out("still here");
        ASSERT_EQ(capture.Err().size(), 1u) << c.path;
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(capture.Err()[0].rfind("log file '" + c.path + "' cannot be opened: ", 0), 0u)
            << capture.Err()[0];
        EXPECT_NE(capture.Err()[0].find(c.mentions), std::string::npos) << capture.Err()[0];
        EXPECT_EQ(capture.Out(), std::vector<std::string>{"still here"});
    }
}

}  // namespace
}  // namespace sevrin
