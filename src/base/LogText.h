#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sevrin {

// Text received from outside (a peer, an adapter, a file) as it may go into a
// log line: it must neither break the line nor forge another, and a huge
// message must not become a huge line.

// Bytes kept of such a text; the rest is counted, not written.
constexpr std::size_t kLogTextMaxBytes = 1024;

// Control characters written as \n, \r, \t or \xNN; every other byte, UTF-8
// included, as it is. Longer text is cut at maxBytes (never inside a UTF-8
// sequence) and followed by "... (N bytes)", N being the whole size.
std::string SingleLine(std::string_view text, std::size_t maxBytes = kLogTextMaxBytes);

// The same between double quotes, with '"' and '\' escaped as well, for lines
// where the exact bytes matter (whitespace at either end, a stray quote).
std::string QuotedLine(std::string_view text, std::size_t maxBytes = kLogTextMaxBytes);

}  // namespace sevrin
