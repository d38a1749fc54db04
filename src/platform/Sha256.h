#pragma once

#include <string>

namespace sevrin::platform {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& data);

}  // namespace sevrin::platform
