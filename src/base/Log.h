#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "base/LogFile.h"

namespace sevrin {

// Process-wide line logger. Every line is built whole by the caller and written
// with one call under one mutex, so lines from different threads never mix.
class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    // Progress and traffic lines (standard output).
    static void Out(const std::string& line);
    // A text of several lines (a usage text), one Out per line.
    static void OutLines(const std::string& text);
    // Failures (standard error).
    static void Err(const std::string& line);

    // Writes one line, its line end and a flush to stdout or stderr. The
    // default writes the UTF-8 bytes as they are; a program sets the system's
    // own writer (platform::WriteStandardStream) before its first line.
    using StreamWriter = void (*)(std::FILE* stream, const std::string& line);
    static void SetStreamWriter(StreamWriter writer);

    // Replaces both sinks (tests capture lines this way); empty sinks restore
    // the standard streams. Sinks are called under the log mutex.
    static void SetSinks(Sink out, Sink err);

    // Every line written from now on also goes to this file (see LogFile),
    // beside the standard streams or the sinks. When the file cannot be
    // opened, one line on stderr says so and logging goes on without it.
    static bool OpenFile(const std::string& path, std::size_t maxBytes = LogFile::kDefaultMaxBytes);
    // Stops writing to the file and closes it.
    static void CloseFile();
};

}  // namespace sevrin
