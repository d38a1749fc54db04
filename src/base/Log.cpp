#include "base/Log.h"

#include <cstdio>
#include <mutex>
#include <sstream>

namespace sevrin {
namespace {

struct LogState {
    std::mutex mutex;
    Log::Sink out;
    Log::Sink err;
};

LogState& State() {
    // Never destroyed: threads may still log while static objects go away.
    static LogState* state = new LogState;
    return *state;
}

void WriteLine(std::FILE* stream, const std::string& line) {
    std::string whole = line;
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

}  // namespace

void Log::Out(const std::string& line) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.out) {
        s.out(line);
    } else {
        WriteLine(stdout, line);
    }
}

void Log::OutLines(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) Out(line);
}

void Log::Err(const std::string& line) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.err) {
        s.err(line);
    } else {
        WriteLine(stderr, line);
    }
}

void Log::SetSinks(Sink out, Sink err) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.out = std::move(out);
    s.err = std::move(err);
}

}  // namespace sevrin
