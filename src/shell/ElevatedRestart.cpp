/*
 * Builds the arguments for a restarted copy and, in that copy, takes the wait option out again
 * before the rest is parsed. TakeWaitOption serves both ends, so a second restart does not pile up
 * process ids.
 */
#include "shell/ElevatedRestart.h"

#include <cstddef>

namespace sevrin {
namespace {

bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// One word as CommandLineToArgvW reads it: backslashes are literal except
// before a quote, where each pair stands for one.
std::string Quoted(const std::string& word) {
    // An empty word must be quoted, or it would vanish from the line and shift the words after it.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The run before a quote is doubled and one more escapes the quote itself: one
            // backslash and a quote become three backslashes and a quote.
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end of the word come to stand before the closing quote; undoubled, the
    // last would escape it.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace

std::vector<std::string> ElevatedRestart::Arguments(const std::vector<std::string>& args,
                                                     unsigned long pid) {
    std::vector<std::string> rest = args;
    TakeWaitOption(rest);
    std::vector<std::string> result = {kWaitOption, std::to_string(pid)};
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

std::optional<unsigned long> ElevatedRestart::TakeWaitOption(std::vector<std::string>& args) {
    std::optional<unsigned long> pid;
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] != kWaitOption) {
            ++i;
            continue;
        }
        const bool withValue = i + 1 < args.size() && IsNumber(args[i + 1]);
        if (withValue) pid = std::stoul(args[i + 1]);
        // The index stays put, since the next argument moves into this place. A wait option with
        // no number after it is removed alone, and of several ids the last counts.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + (withValue ? 2 : 1)));
    }
    return pid;
}

std::string ElevatedRestart::CommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        line += Quoted(arg);
    }
    return line;
}

}  // namespace sevrin
