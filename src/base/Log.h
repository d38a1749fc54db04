#pragma once

#include <functional>
#include <string>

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

    // Replaces both sinks (tests capture lines this way); empty sinks restore
    // the standard streams. Sinks are called under the log mutex.
    static void SetSinks(Sink out, Sink err);
};

}  // namespace sevrin
