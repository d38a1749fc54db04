#pragma once

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>

namespace sevrin {

// A copy of the log's lines in a file a golfer can share. Each line carries
// the local time to the millisecond and, for an error line, "E":
//   2026-12-16 10:02:03.123   a progress line
//   2026-12-16 10:02:03.123 E an error line
// Past maxBytes the file becomes <path>.1 (.1 becomes .2, .2 becomes .3;
// three kept). Not thread-safe: Log calls it under its one mutex.
class LogFile {
public:
    static constexpr std::size_t kDefaultMaxBytes = 1024 * 1024;
    static constexpr int kKeptFiles = 3;

    // Appends to path (UTF-8), creating its missing folders (owner only). IsOpen()
    // tells whether that worked; Error() says why not.
    explicit LogFile(const std::string& path, std::size_t maxBytes = kDefaultMaxBytes);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool IsOpen() const { return m_file.is_open(); }
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

    // False when the line could not be written (Error() says why); the file
    // is closed then.
    bool Write(const std::string& line, bool isError);

    // The text before a line, for the given time.
    static std::string Prefix(std::chrono::system_clock::time_point when, bool isError);

private:
    bool Open();
    void Rotate();
    void Fail(const std::string& what);

    std::string m_path;
    std::size_t m_maxBytes;
    // A stream rather than stdio: it opens the UTF-8 name as Unicode on
    // Windows too.
    std::ofstream m_file;
    std::size_t m_size = 0;
    std::string m_error;
};

}  // namespace sevrin
