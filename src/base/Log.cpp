/*
 * Sends each line to a sink or, when none is set, to a standard stream, and then to the log file
 * if one is open. The shared state is used under one mutex that is not recursive, so a sink must
 * not call the logger. A file that stops working is dropped and reported on the error side.
 */
#include "base/Log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

namespace sevrin {
namespace {

void WriteBytes(std::FILE* stream, const std::string& line) {
    std::string whole = line;
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

struct LogState {
    std::mutex mutex;
    Log::StreamWriter writeLine = WriteBytes;
    Log::Sink out;
    Log::Sink err;
    std::unique_ptr<LogFile> file;
};

LogState& State() {
    // Never destroyed: threads may still log while static objects go away.
    static LogState* state = new LogState;
    return *state;
}

void WriteErr(LogState& s, const std::string& line) {
    if (s.err) {
        s.err(line);
    } else {
        s.writeLine(stderr, line);
    }
}

// Under the mutex. A file that fails is dropped with one line on stderr.
void WriteFile(LogState& s, const std::string& line, bool isError) {
    if (!s.file || s.file->Write(line, isError)) return;
    // Built before the reset, because the path and the error belong to the file object.
    const std::string failure =
        "log file '" + s.file->Path() + "' cannot be written: " + s.file->Error();
    s.file.reset();
    // Not Err: the mutex is already held, and locking it again would hang.
    WriteErr(s, failure);
}

}  // namespace

void Log::Out(const std::string& line) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.out) {
        s.out(line);
    } else {
        s.writeLine(stdout, line);
    }
    WriteFile(s, line, false);
}

void Log::OutLines(const std::string& text) {
    std::istringstream lines(text);
    // A final line end adds no empty line: "a\nb\n" gives two. Each Out locks on its own, so
    // another thread's line may fall between them.
    for (std::string line; std::getline(lines, line);) Out(line);
}

void Log::Err(const std::string& line) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    WriteErr(s, line);
    WriteFile(s, line, true);
}

void Log::SetStreamWriter(StreamWriter writer) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.writeLine = writer ? writer : WriteBytes;
}

void Log::SetSinks(Sink out, Sink err) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.out = std::move(out);
    s.err = std::move(err);
}

bool Log::OpenFile(const std::string& path, std::size_t maxBytes) {
    // Opened before taking the lock, so other threads can go on logging while the folders and the
    // file are created.
    auto file = std::make_unique<LogFile>(path, maxBytes);
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A failed open leaves a file that is already in use in place.
    if (!file->IsOpen()) {
        WriteErr(s, "log file '" + path + "' cannot be opened: " + file->Error());
        return false;
    }
    s.file = std::move(file);
    return true;
}

void Log::CloseFile() {
    // Declared before the lock and so destroyed after it: the file closes once the mutex is free.
    std::unique_ptr<LogFile> file;
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    file = std::move(s.file);
}

}  // namespace sevrin
