/*
 * Fills a string of the asked length from the generator Windows prefers, which is why the
 * algorithm handle is null; any status but 0 throws.
 */
#include "platform/SecureRandom.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <stdexcept>

namespace sevrin::platform {

std::string SecureRandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 &&
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                        static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        throw std::runtime_error("the system's random source gave no bytes");
    }
    return bytes;
}

}  // namespace sevrin::platform
