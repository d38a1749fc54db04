#pragma once

#include <cstdio>
#include <string>

namespace sevrin::platform {

// Writes one log line (UTF-8), its line end and a flush to stdout or stderr
// (a Log::StreamWriter). POSIX: the bytes as they are. Windows: through
// WriteConsoleW when the stream is a console, so every character shows;
// otherwise (a file, a pipe) in code page 936 (GBK), the encoding the log's
// Chinese lines are defined in, with '?' for what it cannot hold.
void WriteStandardStream(std::FILE* stream, const std::string& line);

}  // namespace sevrin::platform
