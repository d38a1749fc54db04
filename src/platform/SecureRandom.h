#pragma once

#include <cstddef>
#include <string>

namespace sevrin::platform {

// Bytes from the system's cryptographic random source (identifiers others
// must not guess or see repeat). Throws std::runtime_error when the system
// gives none.
std::string SecureRandomBytes(std::size_t count);

}  // namespace sevrin::platform
