#pragma once

#include <cstddef>
#include <string>

namespace sevrin {

// Helpers that make received bytes safe to put on one log line.
class LogText {
public:
    // The bytes as a JSON string literal (control characters and invalid
    // UTF-8 escaped or replaced), cut after maxBytes with "..." appended.
    static std::string Quote(const std::string& bytes, std::size_t maxBytes = 200);
};

}  // namespace sevrin
